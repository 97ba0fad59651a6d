#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "standin/backend.h"
#include "standin/router.h"

namespace velmora::standin {

// "/auth/": sign-in, registration, tokens, sign-out, QR approval.
void addAuthRoutes(Router& router, Backend& backend);
// "/account/": the own account, contact points, digital-ID records, activity.
void addAccountRoutes(Router& router, Backend& backend);
// "/utils/", "/user/", "/key/".
void addDirectoryRoutes(Router& router, Backend& backend);
// "/specialists/": categories, specialist cards, the directory, the search and hidden specialists.
void addSpecialistRoutes(Router& router, Backend& backend);
// "/enterprise/": enterprises, their participants and administrators, the search and join requests.
void addEnterpriseRoutes(Router& router, Backend& backend);
// "/sessions/", "/counters/", "/notifications/", "/push/".
void addActivityRoutes(Router& router, Backend& backend);
// "/contacts/": the encrypted contact backups of each device and the combined list.
void addContactsRoutes(Router& router, Backend& backend);

// "/blocked-users/": blocking, the blocked list and its search.
void addPeopleRoutes(Router& router, Backend& backend);

// "/chats/" and the chat kind of "/invites/": chat lists, membership, settings, creation and deletion.
void addChatsRoutes(Router& router, Backend& backend);
// "/messages/": messages of a chat, editing with history, deletion, read position, reactions, search, tags.
void addMessagesRoutes(Router& router, Backend& backend);
// "/polls/": polls of a chat, votes, results and options.
void addPollsRoutes(Router& router, Backend& backend);

// "/events/" and the event kinds of "/invites/" and "/bookmarks/": events, occurrences, the calendar, day lists,
// participants, invitations, tags; reminders before events start and the events counters.
void addEventsRoutes(Router& router, Backend& backend);
// "/calls/": call history, call updates, search and the calls ringing for the user. A call's `active` count
// is the number of participants now in its meeting room.
class MeetingHub;
void addCallRoutes(Router& router, Backend& backend, const MeetingHub& meetings);
// A participant of a running call pushed it to more users (POST "/push/v1/new-call/"): they join its records.
void addCallInvitees(Backend& backend, std::int64_t sender_id, const std::string& room,
                     const std::vector<std::string>& usernames);

// "/api-sfs/": the media store (whole and chunked uploads, the stored files), kept under `data_dir`.
void addMediaRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);

// "/blogs/" and the blog kind of "/invites/": blogs, following, paid subscriptions, participants, lists,
// feeds.
void addBlogsRoutes(Router& router, Backend& backend);
// "/posts/", "/reactions/" and post bookmarks: posts, views, reactions, tags.
void addPostsRoutes(Router& router, Backend& backend);
// "/bookmarks/v1/.../all/" and clearing: the user's bookmarks of every kind with their items as he may read them.
void addBookmarkListRoutes(Router& router, Backend& backend);
// The moments of followed blogs and the feed categories ("/blogs/v1/blog-directory/") with their feeds.
void addBlogFeedRoutes(Router& router, Backend& backend);
// A feed category of `user` holding `blog_ids` (for the demo seed); returns its id.
std::int64_t createBlogDirectory(Backend& backend, std::int64_t user, const std::string& name,
                                 const std::string& avatar, const std::vector<std::int64_t>& blog_ids);
// "/comments/" and comment bookmarks: comments, history, reactions, tags, search, the read position.
void addCommentsRoutes(Router& router, Backend& backend);
// "/tags/": followed tags, the tag feed and named timelines. The blog, chat and event tables must exist.
void addTagsRoutes(Router& router, Backend& backend);
// Puts a file into the media store as an upload of `owner_id` would; returns its stored name (served at
// "/api-sfs/files/<name>"). The media tables must exist (addMediaRoutes made them).
std::string storeMediaFile(Backend& backend, const std::filesystem::path& data_dir,
                           const std::filesystem::path& source, std::int64_t owner_id);
// "/api-sfs/v1/files/..." and "/api-dfs/v1/...": the personal file stores (a week's simple store and the
// distributed store with its recycle bin), kept under `data_dir`.
void addFileStoreRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);
// A few files of the demo users in both stores and the bin.
void seedDemoFiles(Backend& backend, const std::filesystem::path& data_dir);

// The achievements record of a user, counted from what the stand-in holds.
boost::json::object achievementsRecord(Backend& backend, std::int64_t user_id);

// The stand-in's own pages: default avatars of the resource server, help, privacy and terms pages.
void addPageRoutes(Router& router);

// Every route above but the calls and their meeting rooms (they need a MeetingHub), plus the mailbox page.
void addAllRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);

// A few users with profiles so that a client started against the stand-in has someone to talk to.
void seedDemo(Backend& backend, std::uint16_t port);
// Demo chats between the demo users, with messages; called by seedDemo once the users exist.
void seedDemoChats(Backend& backend);
// Digital IDs and specialist cards of the demo users, and an enterprise whose back end is this stand-in.
void seedDemoAccounts(Backend& backend);
void seedDemoEnterprise(Backend& backend, std::uint16_t port);
// A few calls between the demo users in the last days (answered, missed, declined, a group call).
void seedDemoCalls(Backend& backend);
// A secure chat of two demo users whose directory keys, wrapped chat keys and encrypted messages come from a
// fixture made with the client's own encryption, so the stand-in never holds a chat key.
void seedDemoSecureChat(Backend& backend);
// Demo people: a contacts backup saved by Ann's other device, notifications waiting for Ann, a block.
void seedDemoPeople(Backend& backend);
// Demo events with their chats: a public meetup, a weekly stand-up, a whole-day birthday and a coffee that
// starts soon; called by seedDemo after the demo chats.
void seedDemoEvents(Backend& backend);
// Demo blogs with posts (pictures, a video, audio), comments and reactions, one paid blog and one private
// blog of two demo users sealed with a fixture made by the client's encryption. Media go into the store under
// `data_dir`; their links name the local test host on `port`.
void seedDemoBlogs(Backend& backend, std::uint16_t port, const std::filesystem::path& data_dir);
// Demo tags on posts, comments, messages and events, the demo users' followed tags and named timelines (after
// the demo chats, events and blogs).
void seedDemoTimelines(Backend& backend);

}  // namespace velmora::standin
