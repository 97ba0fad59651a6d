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
import { Blogs } from "../blogs/Blogs";
import { Blog } from "../blogs/Blog";
import { BlogPost } from "../blogs/BlogPost";
import { CreatePost } from "../blogs/CreatePost";
import { CreateBlog, DeleteBlog, EditBlog } from "../blogs/BlogForms";
import { BlogDetails, BlogParticipants } from "../blogs/BlogDetails";
import { BlogLists } from "../blogs/BlogLists";
import { CommentSearch, DeletePost, PostSearch } from "../blogs/Searches";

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
  Blogs,
  Blog,
  BlogPost,
  CreatePost,
  EditPost: CreatePost,
  DeletePost,
  BlogSearch: PostSearch,
  BlogsSearch: PostSearch,
  PostSearch: CommentSearch,
  CreateBlog,
  EditBlog,
  DeleteBlog,
  BlogDetails,
  BlogParticipants,
  MyBlogs: BlogLists,
  FollowingList: BlogLists,
  ExploreBlogs: BlogLists,
  MyBlogsSearch: BlogLists,
  FollowingListSearch: BlogLists,
  ExploreBlogsSearch: BlogLists,
  Wallet: ComingSoon,
  WalletTransactions: ComingSoon,
  Products: ComingSoon,
  ProductsSearch: ComingSoon,
  CreateProduct: ComingSoon,
  Product: ComingSoon,
  EditProduct: ComingSoon,
  DeleteProduct: ComingSoon,
};
