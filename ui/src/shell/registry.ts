// Route name -> view. Screens without a view yet fall back to the placeholder.
import type { FunctionComponent } from "preact";
import type { ScreenProps } from "./screen";
import { Splash } from "../core/Splash";
import { ComingSoon } from "./ComingSoon";
import { Logout, Out } from "../auth/SessionEnd";
import { Login } from "../auth/Login";
import { ScanQR } from "../auth/ScanQR";
import { KeyBackupManagement } from "../e2ee/KeyBackupManagement";
import { OnbSaveAnEncryptionKeyBackup } from "../e2ee/OnbSaveAnEncryptionKeyBackup";
import { Register } from "../auth/Register";
import { SessionManagement } from "../auth/SessionManagement";
import { Onboarding } from "../auth/Onboarding";
import { Chats } from "../messaging/Chats";
import { Chat } from "../messaging/Chat";
import { ChatsSearch } from "../messaging/ChatsSearch";
import { CreateChat } from "../messaging/CreateChat";
import { Calls } from "../calls/Calls";
import { Call } from "../calls/Call";
import { CallsSearch } from "../calls/CallsSearch";

export const views: Record<string, FunctionComponent<ScreenProps>> = {
  Splash,
  Logout,
  Out,
  Login,
  ScanQR,
  KeyBackupManagement,
  "OnbSave-an-encryption-key-backup": OnbSaveAnEncryptionKeyBackup,
  Register,
  SessionManagement,
  OnbWelcome: Onboarding,
  OnbDid: Onboarding,
  OnbNotifications: Onboarding,
  OnbTags: Onboarding,
  OnbEvents: Onboarding,
  OnbChats: Onboarding,
  OnbBlogs: Onboarding,
  OnbCongratulations: Onboarding,
  Chats,
  Chat,
  ChatsSearch,
  CreateChat,
  Calls,
  Call,
  CallsSearch,
  Wallet: ComingSoon,
  WalletTransactions: ComingSoon,
  Products: ComingSoon,
  ProductsSearch: ComingSoon,
  CreateProduct: ComingSoon,
  Product: ComingSoon,
  EditProduct: ComingSoon,
  DeleteProduct: ComingSoon,
};
