/*
 * Runs the participants screen of one blog. start restores the remembered tab, and load reads the
 * username, the blog record (cache or server), the participant list from two store entries or the
 * server, and, for the blog's creator, the pending invitations. publishLists turns participants_
 * and invited_ into three lists: followers, subscribers (the paid followers) and invited. A
 * contact picker, open only to the creator, filters the stored contacts and sends invitations,
 * attaching wrapped blog keys when the blog needs a key. Sheet buttons come back as "verb:id"
 * actions, which runVerb handles.
 */
#include "blogs/screens/participants_screen.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/blog_keys.h"
#include "blogs/blogs_api.h"
#include "blogs/dialogs/dialog_host.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "blogparticipants.blogparticipants.";

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// Keeps only object entries with the is_paid flag set; this is what gets stored as "subscribers".
json::array paidOnly(const json::array& all) {
  json::array out;
  for (const auto& p : all) {
    if (p.is_object() && flagMember(p.as_object(), "is_paid")) out.push_back(p);
  }
  return out;
}

}  // namespace

ParticipantsScreen::ParticipantsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kBlogParticipantsRoute), cc_(cc) {
  // The blog id comes from the route parameter "blog_id".
  blog_id_.value = idMember(args.params, "blog_id");
}

void ParticipantsScreen::start() {
  // "followers" is the default, and the three names are the allowed values.
  tab_ = rememberedTab(cc_.context.store.plain(), kParticipantsTabKey, "followers",
                       {"followers", "subscribers", "invited"});
  setState("tab", json::string(tab_));
  setState("creator", false);
  setState("picker", nullptr);
  setState("loaded", false);
  run(load(false), "loading the participants failed");
}

Task<void> ParticipantsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  // A missing or non-string username becomes empty.
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  try {
    // A server failure leaves blog_ as it was (empty on the first load), so the screen then
    // behaves as for a non-creator.
    blog_ = co_await cachedOrFetchedBlog(cc_.context, blog_id_, from_server, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the blog failed");
  }
  if (alive.aborted()) co_return;
  const bool creator = blog_ && blog_->is_creator;
  setState("creator", creator);
  // A non-creator whose remembered tab was "invited" is shown followers; the remembered value
  // itself is not rewritten.
  if (!creator && tab_ == "invited") tab_ = "followers";
  setState("tab", json::string(tab_));

  // A usable cache skips the server fetch entirely for this load.
  bool from_cache = false;
  if (!from_server) {
    const json::value all = co_await cc_.context.store.read(blogKey(blog_id_, "participants"));
    if (alive.aborted()) co_return;
    const json::value paid = co_await cc_.context.store.read(blogKey(blog_id_, "subscribers"));
    if (alive.aborted()) co_return;
    // Only both together: one without the other could show two tabs that disagree.
    if (all.is_array() && paid.is_array()) {
      // Only the "participants" entry is kept; subscribers are rebuilt from the is_paid flags in
      // publishLists.
      participants_ = all.as_array();
      from_cache = true;
      publishLists();
    }
  }
  if (!from_cache) {
    std::optional<json::array> fetched;
    try {
      fetched = co_await blogParticipants(cc_.context, blog_id_, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "loading the participants failed");
    }
    if (alive.aborted()) co_return;
    if (fetched) {
      participants_ = std::move(*fetched);
      // Both entries are written from the same fetched list, so the next cached load finds lists
      // that agree.
      json::value all = participants_;
      co_await cc_.context.store.write(blogKey(blog_id_, "participants"), std::move(all));
      if (alive.aborted()) co_return;
      json::value paid = paidOnly(participants_);
      co_await cc_.context.store.write(blogKey(blog_id_, "subscribers"), std::move(paid));
      if (alive.aborted()) co_return;
    }
  }
  // This also runs when nothing was loaded, publishing whatever participants_ holds, possibly
  // nothing.
  publishLists();
  // Invitations are loaded only for the creator, and always from the server.
  if (creator) co_await loadInvited();
  if (alive.aborted()) co_return;
  setState("loaded", true);
}

Task<void> ParticipantsScreen::loadInvited() {
  const auto alive = signal().watch();
  std::optional<std::vector<people::PendingInvite>> pending;
  try {
    pending =
        co_await people::pendingInvites(cc_.context, people::InviteKind::kBlog, blog_id_.value, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the invitations failed");
  }
  // A failed fetch leaves invited_ as it was and writes no cache.
  if (alive.aborted() || !pending) co_return;
  invited_ = std::move(*pending);
  json::array cache;
  // Each cached row follows the shape of a participant entry (user, user_data with avatar and
  // fullname) plus the invite_id.
  for (const auto& i : invited_) {
    cache.push_back(
        json::object{{"invite_id", i.invite_id},
                     {"user", i.user},
                     {"user_data", json::object{{"avatar", i.avatar}, {"fullname", i.fullname}}}});
  }
  json::value stored = std::move(cache);
  co_await cc_.context.store.write(blogKey(blog_id_, "participants_invited"), std::move(stored));
  if (alive.aborted()) co_return;
  publishLists();
}

void ParticipantsScreen::publishLists() {
  const auto& resources = cc_.context.settings.resources_host;
  // rowOf builds one row; missing or non-object user_data gives an empty fullname and the default
  // avatar under the resources host.
  auto rowOf = [&](const json::object& p, std::string_view list) {
    const auto user = textMember(p, "user");
    const json::value* data = p.if_contains("user_data");
    const json::object none;
    const json::object& d = data && data->is_object() ? data->as_object() : none;
    const auto avatar = textMember(d, "avatar");
    return json::object{{"key", user},
                        {"list", list},
                        {"username", user},
                        {"fullname", textMember(d, "fullname")},
                        {"avatar", cc_.context.picture(avatar.empty() ? resources + "/avatars/default-avatar-45.webp"
                                                                      : avatar)},
                        {"paid", flagMember(p, "is_paid")}};
  };
  json::array followers, subscribers, invited;
  std::size_t order = 0;
  for (const auto& p : participants_) {
    // Entries without a user are skipped and use no order number.
    if (!p.is_object() || textMember(p.as_object(), "user").empty()) continue;
    auto row = rowOf(p.as_object(), "followers");
    // order counts the followers kept. A paid row copies its follower row, order included, so
    // subscriber orders follow follower positions, e.g. 0, 2, 5.
    row["order"] = order++;
    if (flagMember(p.as_object(), "is_paid")) {
      auto paid = row;
      paid["list"] = "subscribers";
      subscribers.push_back(std::move(paid));
    }
    followers.push_back(std::move(row));
  }
  order = 0;
  // Invited rows are numbered from 0 again and keyed by invite_id rather than by username.
  for (const auto& i : invited_) {
    invited.push_back(
        json::object{{"key", i.invite_id},
                     {"list", "invited"},
                     {"username", i.user},
                     {"fullname", i.fullname},
                     {"avatar", cc_.context.picture(i.avatar.empty() ? resources + "/avatars/default-avatar-45.webp"
                                                                     : i.avatar)},
                     {"order", order++}});
  }
  // Each list is replaced whole.
  listReset("followers", std::move(followers));
  listReset("subscribers", std::move(subscribers));
  listReset("invited", std::move(invited));
}

void ParticipantsScreen::publishPicker() {
  if (!picker_open_) {
    setState("picker", nullptr);
    return;
  }
  json::array rows;
  // Matching is a case-insensitive substring test on name or username; an empty filter keeps every
  // contact.
  const std::string wanted = lowerCase(filter_);
  for (const auto& c : contacts_) {
    if (!wanted.empty() && lowerCase(c.name).find(wanted) == std::string::npos &&
        lowerCase(c.username).find(wanted) == std::string::npos)
      continue;
    // Each contact is checked against both lists, so the view can mark those already in the blog
    // or already invited.
    const bool member = std::any_of(participants_.begin(), participants_.end(), [&](const json::value& p) {
      return p.is_object() && textMember(p.as_object(), "user") == c.username;
    });
    const bool invited = std::any_of(invited_.begin(), invited_.end(),
                                     [&](const people::PendingInvite& i) { return i.user == c.username; });
    rows.push_back(json::object{{"username", c.username},
                                {"name", c.name.empty() ? c.username : c.name},
                                {"picked", picked_.count(c.username) > 0},
                                {"member", member},
                                {"invited", invited}});
  }
  // can_send needs at least one pick and no send in progress.
  setState("picker", json::object{{"contacts", std::move(rows)},
                                  {"has_contacts", !contacts_.empty()},
                                  {"filter", filter_},
                                  {"can_send", !picked_.empty() && !busy_},
                                  {"busy", busy_}});
}

Task<void> ParticipantsScreen::sendInvites() {
  const auto alive = signal().watch();
  // Returns at once with no blog, nothing picked or a send already running.
  if (!blog_ || picked_.empty() || busy_) co_return;
  // Copies are taken so the send works on the blog and picks as they were at this point.
  const BlogRecord blog = *blog_;
  std::vector<std::string> usernames(picked_.begin(), picked_.end());
  busy_ = true;
  publishPicker();
  bool sent = false;
  try {
    json::value keys = nullptr;
    if (needsKey(blog)) {
      // Each invitee gets the blog key wrapped for every one of his device keys; without the key here,
      // nobody is invited (an invitee without it could never read the blog).
      auto built = co_await inviteeKeys(cc_.context, blog, usernames, signal());
      if (alive.aborted()) co_return;
      if (!built) throw e2ee::ChatKeyUnavailable();
      keys = std::move(*built);
    }
    sent = co_await people::sendInvites(cc_.context, people::InviteKind::kBlog, blog_id_.value, usernames,
                                        std::move(keys), signal());
  } catch (const e2ee::ChatKeyUnavailable& e) {
    cc_.context.log(json::object{{"error", e.what()}},
                    "inviting refused: the blog key is not on this device");
    cc_.app.toast("blog.blog.no_key_for_this_private_blog");
  } catch (const e2ee::KeyError& e) {
    // An unusable invitee key is only logged, with no toast.
    cc_.context.log(json::object{{"error", e.what()}}, "inviting failed: an invitee's key is unusable");
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "sending the invitations failed");
  }
  if (alive.aborted()) co_return;
  // busy_ is cleared only when the attempt ends without the screen being aborted.
  busy_ = false;
  // When nothing was sent, the picker stays open with its picks, so the user can try again.
  if (!sent) {
    publishPicker();
    co_return;
  }
  picked_.clear();
  picker_open_ = false;
  publishPicker();
  // After a successful send the invitations are reloaded and the screen switches to the invited
  // tab, which is remembered.
  co_await loadInvited();
  if (alive.aborted()) co_return;
  tab_ = "invited";
  rememberTab(cc_.context.store.plain(), kParticipantsTabKey, tab_);
  setState("tab", json::string(tab_));
}

Task<void> ParticipantsScreen::runVerb(std::string verb, std::string id) {
  const auto alive = signal().watch();
  if (verb == "profile") {
    // The user's own name opens "/account"; any other name opens "/user/<id>".
    cc_.app.navigate(id == username_ ? std::string("/account") : "/user/" + id, false);
  } else if (verb == "remove") {
    // Only the creator may remove participants, and never himself.
    if (!blog_ || !blog_->is_creator || id == username_) co_return;
    std::optional<bool> done;
    try {
      done = co_await removeBlogParticipant(cc_.context, blog_id_, id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "removing a participant failed");
    }
    if (alive.aborted() || !done) co_return;
    const auto gone = [&](const json::value& p) {
      return p.is_object() && textMember(p.as_object(), "user") == id;
    };
    // The entry is dropped locally, and both cache entries are rewritten from the remaining list.
    participants_.erase(std::remove_if(participants_.begin(), participants_.end(), gone),
                        participants_.end());
    json::value all = participants_;
    co_await cc_.context.store.write(blogKey(blog_id_, "participants"), std::move(all));
    if (alive.aborted()) co_return;
    json::value paid = paidOnly(participants_);
    co_await cc_.context.store.write(blogKey(blog_id_, "subscribers"), std::move(paid));
    if (alive.aborted()) co_return;
    publishLists();
  } else if (verb == "withdraw") {
    std::optional<bool> done;
    try {
      done = co_await people::withdrawInvite(cc_.context, people::InviteKind::kBlog, blog_id_.value, id,
                                             signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "cancelling an invitation failed");
    }
    // The local list changes only when the server returned true.
    if (alive.aborted() || !done || !*done) co_return;
    // Invitations are matched by invite_id, the id carried by the "withdraw:" button.
    std::erase_if(invited_, [&](const people::PendingInvite& i) { return i.invite_id == id; });
    publishLists();
  }
}

Task<json::value> ParticipantsScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    const auto name = textMember(a, "name");
    if (name != "followers" && name != "subscribers" && name != "invited")
      throw core::BridgeError("unknown tab");
    // For a non-creator, a request for "invited" is ignored without an error.
    if (name == "invited" && !(blog_ && blog_->is_creator)) co_return nullptr;
    tab_ = name;
    rememberTab(cc_.context.store.plain(), kParticipantsTabKey, tab_);
    setState("tab", json::string(tab_));
  } else if (action == "menu") {
    const auto username = textMember(a, "username");
    const auto list = textMember(a, "list");
    json::array buttons;
    // Invited rows are looked up by username; with no pending invitation for that name, no sheet
    // opens.
    if (list == "invited") {
      const auto invite = std::find_if(invited_.begin(), invited_.end(),
                                       [&](const people::PendingInvite& i) { return i.user == username; });
      if (invite == invited_.end()) co_return nullptr;
      buttons.push_back(sheetButton(key("user_info"), "profile:" + username));
      buttons.push_back(sheetButton(key("cancel_an_invitation"), "withdraw:" + invite->invite_id));
    } else {
      buttons.push_back(sheetButton(key("view_user_profile"), "profile:" + username));
      // The remove button appears only for the creator and never on his own row.
      if (blog_ && blog_->is_creator && username != username_) {
        auto remove = sheetButton(key("remove_from_blog"), "remove:" + username);
        remove["role"] = "destructive";
        buttons.push_back(std::move(remove));
      }
    }
    buttons.push_back(cancelButton(key("cancel")));
    cc_.app.sheet(json::object{{"screen", kBlogParticipantsRoute}, {"buttons", std::move(buttons)}});
  } else if (action == "picker_open") {
    if (!blog_ || !blog_->is_creator) co_return nullptr;
    // Contacts come from the store. Each is kept once by username, and entries without a username,
    // or with the user's own, are dropped.
    const json::value stored = co_await cc_.context.store.read(kStoredVelmoraContacts);
    if (signal().aborted()) co_return nullptr;
    contacts_.clear();
    if (stored.is_array()) {
      for (const auto& entry : stored.as_array()) {
        if (!entry.is_object()) continue;
        auto name = textMember(entry.as_object(), "username");
        if (name.empty() || name == username_) continue;
        if (std::any_of(contacts_.begin(), contacts_.end(),
                        [&](const Contact& c) { return c.username == name; }))
          continue;
        contacts_.push_back(Contact{std::move(name), textMember(entry.as_object(), "name")});
      }
    }
    // Opening the picker resets the filter and the picks.
    picker_open_ = true;
    filter_.clear();
    picked_.clear();
    publishPicker();
  } else if (action == "picker_filter") {
    filter_ = textMember(a, "text");
    publishPicker();
  } else if (action == "picker_toggle") {
    const auto username = textMember(a, "username");
    // A username already picked is removed; otherwise it is added only when it is one of the
    // loaded contacts.
    if (!picked_.erase(username)) {
      if (std::any_of(contacts_.begin(), contacts_.end(),
                      [&](const Contact& c) { return c.username == username; }))
        picked_.insert(username);
    }
    publishPicker();
  } else if (action == "picker_done") {
    co_await sendInvites();
  } else if (action == "picker_close") {
    picker_open_ = false;
    publishPicker();
  } else if (action == "find_contacts") {
    cc_.app.navigate("/account/contacts", false);
  } else if (const auto colon = action.find(':'); colon != std::string::npos) {
    co_await runVerb(action.substr(0, colon), action.substr(colon + 1));
  } else {
    // All other actions go to ViewModel::act.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::blogs
