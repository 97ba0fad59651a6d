// Route name -> view. Screens without a view yet fall back to the placeholder.
import type { FunctionComponent } from "preact";
import type { ScreenProps } from "./screen";
import { Splash } from "../core/Splash";
import { ComingSoon } from "./ComingSoon";
import { Logout, Out } from "../auth/SessionEnd";
import { KeyBackupManagement } from "../e2ee/KeyBackupManagement";
import { OnbSaveAnEncryptionKeyBackup } from "../e2ee/OnbSaveAnEncryptionKeyBackup";
import { Chats } from "../messaging/Chats";

export const views: Record<string, FunctionComponent<ScreenProps>> = {
  Splash,
  Logout,
  Out,
  KeyBackupManagement,
  "OnbSave-an-encryption-key-backup": OnbSaveAnEncryptionKeyBackup,
  Chats,
  Wallet: ComingSoon,
  WalletTransactions: ComingSoon,
  Products: ComingSoon,
  ProductsSearch: ComingSoon,
  CreateProduct: ComingSoon,
  Product: ComingSoon,
  EditProduct: ComingSoon,
  DeleteProduct: ComingSoon,
};
