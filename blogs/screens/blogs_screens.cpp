/*
 * Wires the blog feature into the app by building the shared dependencies once and registering a
 * factory for each blog route. Each factory creates a fresh screen from the executor, publisher
 * and arguments it is given. The Blogs home and Moments screens are also kept in shared weak
 * pointers, so a single counters listener can forward changes to the last created instance of each
 * while it is still alive. Paired routes (search or not, create or edit, one blog or all) share
 * one loop, with the flag captured by value and passed to the constructor.
 */
#include "blogs/screens/blogs_screens.h"

#include <memory>

#include "blogs/bookmarks/bookmarks_screen.h"
#include "blogs/categories/categories_screens.h"
#include "blogs/moments/moments_screen.h"
#include "blogs/screens/blog_details_screen.h"
#include "blogs/screens/blog_form_screens.h"
#include "blogs/screens/blog_lists_screen.h"
#include "blogs/screens/blog_screen.h"
#include "blogs/screens/blogs_screen.h"
#include "blogs/screens/participants_screen.h"
#include "blogs/screens/post_form_screen.h"
#include "blogs/screens/post_screen.h"
#include "blogs/screens/search_screens.h"
#include "realtime/counters/counters.h"

namespace velmora::blogs {

// Factories capture cc, and the bookmarks factory also captures dates, by reference; data_dir is
// used only to derive the attachments directory.
void addBlogScreens(core::ClientContext& cc, const i18n::DateFormatter& dates,
                    realtime::CountersState& counters, std::filesystem::path data_dir) {
  // Each factory that captures deps gets its own copy. The counters callback refers to counters
  // itself rather than to a snapshot, so every call reads the current values.
  BlogScreenDeps deps{
      .dates = dates,
      .attachments_dir = data_dir / "attachments",
      .counters = [&counters] { return counters.toJson(); },
  };
  // One listener for the whole run, passed on to the blogs home shown (see the chat list's registration).
  auto shown = std::make_shared<std::weak_ptr<BlogsScreen>>();
  // Weak pointers keep the listener from holding screens alive; an unset or expired slot makes
  // lock() return null, and that screen is skipped.
  auto moments = std::make_shared<std::weak_ptr<MomentsScreen>>();
  // One listener is registered per call and serves both slots.
  counters.listen([shown, moments] {
    if (auto screen = shown->lock()) screen->countersChanged();
    if (auto screen = moments->lock()) screen->countersChanged();
  });
  auto& app = cc.app;
  app.registerScreen(kBlogsRoute,
                     [&cc, deps, shown](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       auto screen = std::make_shared<BlogsScreen>(ex, p, cc, deps, a);
                       *shown = screen;
                       return screen;
                     });
  app.registerScreen(kBookmarksRoute, [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
    return std::make_shared<BookmarksScreen>(ex, p, cc, dates);
  });
  app.registerScreen(kMomentsRoute,
                     [&cc, deps, moments](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
                       auto screen = std::make_shared<MomentsScreen>(ex, p, cc, deps);
                       *moments = screen;
                       return screen;
                     });
  // false registers kFeedCategoriesRoute and true registers kFeedCategoriesSearchRoute, with the
  // same flag passed to the screen.
  for (const bool search : {false, true}) {
    app.registerScreen(search ? kFeedCategoriesSearchRoute : kFeedCategoriesRoute,
                       [&cc, search](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
                         return std::make_shared<FeedCategoriesScreen>(ex, p, cc, search);
                       });
  }
  // editing false gives the create route and true gives the edit route; CategoryFormScreen
  // receives the flag.
  for (const bool editing : {false, true}) {
    app.registerScreen(editing ? kEditFeedCategoryRoute : kCreateFeedCategoryRoute,
                       [&cc, editing](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                         return std::make_shared<CategoryFormScreen>(ex, p, cc, a, editing);
                       });
  }
  app.registerScreen(kDeleteFeedCategoryRoute, [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<DeleteFeedCategoryScreen>(ex, p, cc, a);
  });
  app.registerScreen(kBlogCategoryRoute, [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<BlogCategoryScreen>(ex, p, cc, deps, a);
  });
  app.registerScreen(kBlogRoute, [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<BlogScreen>(ex, p, cc, deps, a);
  });
  app.registerScreen(kBlogPostRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<PostScreen>(ex, p, cc, deps, a);
                     });
  for (const bool editing : {false, true}) {
    app.registerScreen(editing ? kEditPostRoute : kCreatePostRoute,
                       [&cc, deps, editing](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                         return std::make_shared<PostFormScreen>(ex, p, cc, deps, a, editing);
                       });
  }
  app.registerScreen(kDeletePostRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<DeletePostScreen>(ex, p, cc, deps, a);
                     });
  // one_blog true maps to kBlogSearchRoute and false to kBlogsSearchRoute.
  for (const bool one_blog : {false, true}) {
    app.registerScreen(one_blog ? kBlogSearchRoute : kBlogsSearchRoute,
                       [&cc, deps, one_blog](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                         return std::make_shared<PostSearchScreen>(ex, p, cc, deps, a, one_blog);
                       });
  }
  app.registerScreen(kPostSearchRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<CommentSearchScreen>(ex, p, cc, deps, a);
                     });
  app.registerScreen(kCreateBlogRoute, [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
    return std::make_shared<CreateBlogScreen>(ex, p, cc);
  });
  app.registerScreen(kEditBlogRoute, [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<EditBlogScreen>(ex, p, cc, a);
  });
  app.registerScreen(kDeleteBlogRoute, [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<DeleteBlogScreen>(ex, p, cc, a);
  });
  app.registerScreen(kBlogDetailsRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<BlogDetailsScreen>(ex, p, cc, deps, a);
                     });
  app.registerScreen(kBlogParticipantsRoute,
                     [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ParticipantsScreen>(ex, p, cc, a);
                     });
  // All six combinations of list kind and search are registered, e.g. {kFollowing, true} maps to
  // kFollowingListSearchRoute; any kind other than kMyBlogs or kFollowing maps to the Explore
  // routes.
  const std::pair<BlogListKind, bool> lists[] = {
      {BlogListKind::kMyBlogs, false}, {BlogListKind::kFollowing, false}, {BlogListKind::kExplore, false},
      {BlogListKind::kMyBlogs, true},  {BlogListKind::kFollowing, true},  {BlogListKind::kExplore, true}};
  for (const auto& [kind, search] : lists) {
    const char* route = kind == BlogListKind::kMyBlogs ? (search ? kMyBlogsSearchRoute : kMyBlogsRoute)
                        : kind == BlogListKind::kFollowing
                            ? (search ? kFollowingListSearchRoute : kFollowingListRoute)
                            : (search ? kExploreBlogsSearchRoute : kExploreBlogsRoute);
    app.registerScreen(route,
                       [&cc, kind, search](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                         return std::make_shared<BlogListScreen>(ex, p, cc, kind, a, search);
                       });
  }
}

}  // namespace velmora::blogs
