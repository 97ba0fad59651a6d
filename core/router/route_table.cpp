/*
 * Holds the client's fixed screen map as a constant table of path pattern, route name and sign-in
 * flag, and copies it into a Router together with two redirect-only entries. Nothing here matches
 * paths: Router::match compares segment counts and prefers static segments, so a pattern's shape,
 * not its place in the table, decides which screen a path opens. A segment starting with ':'
 * becomes a parameter named by the rest of that segment and filled from the visited path.
 */
#include "core/router/route_table.h"

#include <string_view>

namespace velmora::core {

namespace {

// One row of the table. The views point at string literals with static storage, which lets the
// table be constexpr; addClientRoutes copies them into the owning strings of Route, so a Route
// never refers back to this storage.
struct RouteEntry {
  std::string_view pattern;
  std::string_view name;
  bool requires_sign_in;
};

// Names for the sign-in flag so each row reads at a glance. Only "/splash", "/login", "/out" and
// "/register" are open; every other row, "/logout" included, needs a signed-in account, so the
// sign-in guard sends a visit there without a stored token to "/out".
constexpr bool kSignedIn = true;
constexpr bool kOpen = false;

// The order carries no meaning: the router prefers static segments over parameters wherever both fit.
constexpr RouteEntry kRoutes[] = {
    {"/splash", "Splash", kOpen},
    {"/login", "Login", kOpen},
    {"/logout", "Logout", kSignedIn},
    {"/out", "Out", kOpen},
    {"/register", "Register", kOpen},
    {"/onboarding/welcome", "OnbWelcome", kSignedIn},
    {"/onboarding/did", "OnbDid", kSignedIn},
    {"/onboarding/notifications", "OnbNotifications", kSignedIn},
    {"/onboarding/tags", "OnbTags", kSignedIn},
    {"/onboarding/events", "OnbEvents", kSignedIn},
    {"/onboarding/chats", "OnbChats", kSignedIn},
    {"/onboarding/blogs", "OnbBlogs", kSignedIn},
    {"/onboarding/key-backup", "OnbSave-an-encryption-key-backup", kSignedIn},
    {"/onboarding/congratulations", "OnbCongratulations", kSignedIn},
    {"/timeline", "Timeline", kSignedIn},
    {"/timeline/custom", "TagTimeline", kSignedIn},
    {"/timeline/named", "NamedTimelines", kSignedIn},
    {"/timeline/named/create", "CreateNamedTimeline", kSignedIn},
    {"/timeline/named/:timeline_id/edit", "EditNamedTimeline", kSignedIn},
    {"/timeline/named/:timeline_id/delete", "DeleteNamedTimeline", kSignedIn},
    {"/timeline/named/search", "SearchNamedTimeline", kSignedIn},
    {"/timeline/tag-subscriptions", "TagSubscriptions", kSignedIn},
    {"/timeline/tag-subscriptions/search", "TagSubscriptionsSearch", kSignedIn},
    {"/timeline/categories/:categories_id", "TimelineCategory", kSignedIn},
    {"/events", "Events", kSignedIn},
    {"/events/event/:event_id", "EventDetails", kSignedIn},
    {"/events/event/:event_id/participants", "EventParticipants", kSignedIn},
    {"/events/search/:event_type", "EventsSearch", kSignedIn},
    {"/events/event/create/:event_type", "CreateEvent", kSignedIn},
    {"/events/event/:event_id/edit", "EditEvent", kSignedIn},
    {"/events/event/:event_id/delete", "DeleteEvent", kSignedIn},
    {"/chats", "Chats", kSignedIn},
    {"/chats/chat/:chat_id", "Chat", kSignedIn},
    {"/chats/chat/:chat_id/statistic", "ChatStatistics", kSignedIn},
    {"/chats/chat/:chat_id/customization", "ChatCustomization", kSignedIn},
    {"/chats/chat/:chat_id/gallery", "ChatGallery", kSignedIn},
    {"/chats/chat/create", "CreateChat", kSignedIn},
    {"/chats/chat/:chat_id/search", "ChatSearch", kSignedIn},
    {"/chats/search", "ChatsSearch", kSignedIn},
    {"/chats/chat/:chat_id/details", "ChatDetails", kSignedIn},
    {"/chats/chat/:chat_id/edit", "EditChat", kSignedIn},
    {"/chats/chat/:chat_id/participants", "ChatParticipants", kSignedIn},
    {"/chats/chat/:chat_id/polls", "ChatPolls", kSignedIn},
    {"/chats/chat/:chat_id/delete", "DeleteChat", kSignedIn},
    {"/blogs", "Blogs", kSignedIn},
    {"/blogs/my-blogs", "MyBlogs", kSignedIn},
    {"/blogs/my-blogs/search", "MyBlogsSearch", kSignedIn},
    {"/blogs/following-list", "FollowingList", kSignedIn},
    {"/blogs/following-list/search", "FollowingListSearch", kSignedIn},
    {"/blogs/blog/create", "CreateBlog", kSignedIn},
    {"/blogs/blog/:blog_id/edit", "EditBlog", kSignedIn},
    {"/blogs/moments", "Moments", kSignedIn},
    {"/blogs/blog/:blog_id", "Blog", kSignedIn},
    {"/blogs/blog/:blog_id/search", "BlogSearch", kSignedIn},
    {"/blogs/search", "BlogsSearch", kSignedIn},
    {"/blogs/blog/:blog_id/post/:post_id", "BlogPost", kSignedIn},
    {"/blogs/blog/:blog_id/post/create", "CreatePost", kSignedIn},
    {"/blogs/blog/:blog_id/post/:post_id/edit", "EditPost", kSignedIn},
    {"/blogs/blog/:blog_id/post/:post_id/search", "PostSearch", kSignedIn},
    {"/blogs/blog/:blog_id/post/:post_id/delete", "DeletePost", kSignedIn},
    {"/blogs/explore", "ExploreBlogs", kSignedIn},
    {"/blogs/explore/search", "ExploreBlogsSearch", kSignedIn},
    {"/blogs/blog/:blog_id/details", "BlogDetails", kSignedIn},
    {"/blogs/blog/:blog_id/participants", "BlogParticipants", kSignedIn},
    {"/blogs/categories", "FeedCategories", kSignedIn},
    {"/blogs/categories/search", "FeedCategoriesSearch", kSignedIn},
    {"/blogs/categories/create", "CreateFeedCategory", kSignedIn},
    {"/blogs/categories/:category_id/edit", "EditFeedCategory", kSignedIn},
    {"/blogs/categories/:categories_id", "BlogCategory", kSignedIn},
    {"/blogs/blog/:blog_id/delete", "DeleteBlog", kSignedIn},
    {"/blogs/categories/:category_id/delete", "DeleteFeedCategory", kSignedIn},
    {"/calls", "Calls", kSignedIn},
    {"/calls/call", "Call", kSignedIn},
    {"/calls/search", "CallsSearch", kSignedIn},
    {"/account", "Account", kSignedIn},
    {"/account/settings", "AccountSettings", kSignedIn},
    {"/account/customization", "AccountCustomization", kSignedIn},
    {"/notifications", "Notifications", kSignedIn},
    {"/account/specialist", "Specialist", kSignedIn},
    {"/account/specialist/create", "CreateSpecialist", kSignedIn},
    {"/account/specialist/edit", "EditSpecialist", kSignedIn},
    {"/account/specialist/delete", "DeleteSpecialist", kSignedIn},
    {"/account/stats", "Stats", kSignedIn},
    {"/account/blocked-users", "BlockedUsers", kSignedIn},
    {"/account/hidden-specialists", "HiddenSpecialists", kSignedIn},
    {"/account/blocked-users/search", "BlockedUsersSearch", kSignedIn},
    {"/account/session-management", "SessionManagement", kSignedIn},
    {"/account/key-backup-management", "KeyBackupManagement", kSignedIn},
    {"/account/digital-id", "DigitalID", kSignedIn},
    {"/account/digital-id/customization", "DigitalIDCustomization", kSignedIn},
    {"/account/enterprise", "Enterprise", kSignedIn},
    {"/account/enterprise/search", "EnterpriseSearch", kSignedIn},
    {"/account/enterprise/:enterprise_id", "EnterpriseDetails", kSignedIn},
    {"/account/enterprise/:enterprise_id/requests", "EnterpriseRequests", kSignedIn},
    {"/account/enterprise/:enterprise_id/edit", "EditEnterprise", kSignedIn},
    {"/account/enterprise/:enterprise_id/participants", "EnterpriseParticipants", kSignedIn},
    {"/account/enterprise/:enterprise_id/delete", "DeleteEnterprise", kSignedIn},
    {"/account/enterprise/create", "CreateEnterprise", kSignedIn},
    {"/account/enterprise/test", "EnterpriseTest", kSignedIn},
    {"/account/wallet", "Wallet", kSignedIn},
    {"/account/wallet/transactions", "WalletTransactions", kSignedIn},
    {"/account/files", "Files", kSignedIn},
    {"/account/files/search", "FilesSearch", kSignedIn},
    {"/account/bookmarks", "Bookmarks", kSignedIn},
    {"/account/contacts", "Contacts", kSignedIn},
    {"/account/contacts/search", "ContactsSearch", kSignedIn},
    {"/account/contacts/search/global", "GlobalUserSearch", kSignedIn},
    {"/scan-qr", "ScanQR", kSignedIn},
    {"/settings", "AppSettings", kSignedIn},
    {"/feedback", "Feedback", kSignedIn},
    {"/marketplace/specialists", "SpecialistsCategory", kSignedIn},
    {"/marketplace/specialists/:category", "Specialists", kSignedIn},
    {"/marketplace/specialists/search/:category", "SpecialistsCategorySearch", kSignedIn},
    {"/marketplace/products", "Products", kSignedIn},
    {"/marketplace/products/search", "ProductsSearch", kSignedIn},
    {"/marketplace/products/product/create", "CreateProduct", kSignedIn},
    {"/marketplace/products/product/:product_id", "Product", kSignedIn},
    {"/marketplace/products/product/:product_id/edit", "EditProduct", kSignedIn},
    {"/marketplace/products/product/:product_id/delete", "DeleteProduct", kSignedIn},
    {"/account/delete", "DeleteAccount", kSignedIn},
    {"/about", "AboutApp", kSignedIn},
    {"/user/:username", "User", kSignedIn},
    {"/user/:username/specialist", "UserSpecialist", kSignedIn},
    {"/test", "Test", kSignedIn},
};

}  // namespace

// Appends to `router` in a fixed order: the two redirect entries first, then the table. The order
// still counts in one case: when two patterns with the same shape both fit a path, Router::match
// keeps the one added first, because it replaces its best only for a strictly better shape. A
// later row with the same static segments at the same positions as an earlier one would never be
// chosen.
void addClientRoutes(Router& router) {
  // The bare origin opens the start-up screen; "/onboarding" is the first onboarding step.
  router.add(Route{"/", "", kOpen, "/splash"});
  // Unlike "/", the onboarding redirect is marked as needing sign-in. Both redirect entries have
  // an empty name and are the only routes with a non-empty redirect_to.
  router.add(Route{"/onboarding", "", kSignedIn, "/onboarding/welcome"});
  // A static segment wins over a parameter at the first position where two fitting patterns
  // differ: "/events/event/create/edit" fits both "/events/event/create/:event_type" and
  // "/events/event/:event_id/edit", and because the first is static at the third segment it opens
  // CreateEvent with event_type "edit". Likewise "/blogs/blog/7/post/create" opens CreatePost, not
  // BlogPost with post_id "create".
  for (const auto& entry : kRoutes) {
    // Each row becomes owning strings here; the empty last field marks it as a screen of its own
    // rather than a redirect.
    router.add(Route{std::string(entry.pattern), std::string(entry.name), entry.requires_sign_in, ""});
  }
}

}  // namespace velmora::core
