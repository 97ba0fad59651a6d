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
import { ChatPolls } from "../messaging/ChatPolls";
import { ChatDetails } from "../messaging/ChatDetails";
import { ChatStatistics, DeleteChat } from "../messaging/ChatStatistics";
import { ChatCustomization } from "../messaging/ChatCustomization";
import { EditChat } from "../messaging/EditChat";
import { ChatGallery } from "../messaging/ChatGallery";
import { ChatParticipants } from "../messaging/ChatParticipants";
import { ChatSearch } from "../messaging/ChatSearch";
import { ChatsSearch } from "../messaging/ChatsSearch";
import { CreateChat } from "../messaging/CreateChat";
import { Account } from "../account/Account";
import { AccountSettings } from "../account/AccountSettings";
import { DeleteAccount } from "../account/DeleteAccount";
import { DigitalID } from "../account/DigitalID";
import { DigitalIDCustomization } from "../account/DigitalIDCustomization";
import { Specialist } from "../account/Specialist";
import { SpecialistForm } from "../account/SpecialistForm";
import { DeleteSpecialist } from "../account/DeleteSpecialist";
import { SpecialistsCategory } from "../account/SpecialistsCategory";
import { Specialists, SpecialistsCategorySearch } from "../account/SpecialistsList";
import { UserSpecialist } from "../account/UserSpecialist";
import { HiddenSpecialists } from "../account/HiddenSpecialists";
import { Enterprise } from "../account/Enterprise";
import { EnterpriseSearch } from "../account/EnterpriseSearch";
import { EnterpriseDetails } from "../account/EnterpriseDetails";
import { EnterpriseRequests } from "../account/EnterpriseRequests";
import { EnterpriseForm } from "../account/EnterpriseForm";
import { EnterpriseParticipants } from "../account/EnterpriseParticipants";
import { DeleteEnterprise } from "../account/DeleteEnterprise";
import { EnterpriseTest } from "../account/EnterpriseTest";
import { Contacts } from "../people/Contacts";
import { ContactsSearch } from "../people/ContactsSearch";
import { GlobalUserSearch } from "../people/GlobalUserSearch";
import { User } from "../people/User";
import { BlockedUsers, BlockedUsersSearch } from "../people/BlockedUsers";
import { Notifications } from "../people/Notifications";
import { Events } from "../events/Events";
import { EventDetails } from "../events/EventDetails";
import { EventParticipants } from "../events/EventParticipants";
import { EventsSearch } from "../events/EventsSearch";
import { CreateEvent } from "../events/CreateEvent";
import { EditEvent } from "../events/EditEvent";
import { DeleteEvent } from "../events/DeleteEvent";
import { Blogs } from "../blogs/Blogs";
import { Blog } from "../blogs/Blog";
import { BlogPost } from "../blogs/BlogPost";
import { CreatePost } from "../blogs/CreatePost";
import { CreateBlog, DeleteBlog, EditBlog } from "../blogs/BlogForms";
import { BlogDetails, BlogParticipants } from "../blogs/BlogDetails";
import { BlogLists } from "../blogs/BlogLists";
import { CommentSearch, DeletePost, PostSearch } from "../blogs/Searches";
import { Files } from "../account/Files";
import { FilesSearch } from "../account/FilesSearch";
import { AppSettings } from "../account/AppSettings";
import { AccountCustomization } from "../account/AccountCustomization";
import { Feedback } from "../account/Feedback";
import { AboutApp } from "../account/AboutApp";
import { Stats } from "../account/Stats";
import { Calls } from "../calls/Calls";
import { DeleteNamedTimeline, NamedTimelineForm, NamedTimelines, TagSubscriptions } from "../timelines/TagScreens";
import { Timeline } from "../timelines/Timeline";
import { Bookmarks } from "../bookmarks/Bookmarks";
import { Moments } from "../blogs/Moments";
import { BlogCategory, CategoryForm, DeleteFeedCategory, FeedCategories } from "../blogs/FeedCategories";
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
  Timeline,
  TagTimeline: Timeline,
  TimelineCategory: Timeline,
  TagSubscriptions,
  TagSubscriptionsSearch: TagSubscriptions,
  NamedTimelines,
  SearchNamedTimeline: NamedTimelines,
  CreateNamedTimeline: NamedTimelineForm,
  EditNamedTimeline: NamedTimelineForm,
  DeleteNamedTimeline,
  Chats,
  Chat,
  ChatPolls,
  ChatDetails,
  ChatStatistics,
  DeleteChat,
  ChatCustomization,
  EditChat,
  ChatGallery,
  ChatParticipants,
  ChatSearch,
  ChatsSearch,
  CreateChat,
  Account,
  AccountSettings,
  DeleteAccount,
  DigitalID,
  DigitalIDCustomization,
  Specialist,
  CreateSpecialist: SpecialistForm,
  EditSpecialist: SpecialistForm,
  DeleteSpecialist,
  SpecialistsCategory,
  Specialists,
  SpecialistsCategorySearch,
  UserSpecialist,
  HiddenSpecialists,
  Enterprise,
  EnterpriseSearch,
  EnterpriseDetails,
  EnterpriseRequests,
  CreateEnterprise: EnterpriseForm,
  EditEnterprise: EnterpriseForm,
  EnterpriseParticipants,
  DeleteEnterprise,
  EnterpriseTest,
  Contacts,
  ContactsSearch,
  GlobalUserSearch,
  User,
  BlockedUsers,
  BlockedUsersSearch,
  Notifications,
  Events,
  EventDetails,
  EventParticipants,
  EventsSearch,
  CreateEvent,
  EditEvent,
  DeleteEvent,
  Blogs,
  Bookmarks,
  Moments,
  FeedCategories,
  FeedCategoriesSearch: FeedCategories,
  CreateFeedCategory: CategoryForm,
  EditFeedCategory: CategoryForm,
  DeleteFeedCategory,
  BlogCategory,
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
  Files,
  FilesSearch,
  AppSettings,
  AccountCustomization,
  Feedback,
  AboutApp,
  Stats,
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
