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
// "/utils/", "/user/", "/key/", "/enterprise/", "/specialists/".
void addDirectoryRoutes(Router& router, Backend& backend);
// "/sessions/", "/counters/", "/notifications/", "/push/".
void addActivityRoutes(Router& router, Backend& backend);
// "/contacts/": the encrypted contact backups of each device and the combined list.
void addContactsRoutes(Router& router, Backend& backend);

// "/chats/" and the chat kind of "/invites/": chat lists, membership, settings, creation and deletion.
void addChatsRoutes(Router& router, Backend& backend);
// "/messages/": messages of a chat, editing with history, deletion, read position, reactions, search, tags.
void addMessagesRoutes(Router& router, Backend& backend);

// "/calls/": call history, call updates, search and the calls ringing for the user. A call's `active` count
// is the number of participants now in its meeting room.
class MeetingHub;
void addCallRoutes(Router& router, Backend& backend, const MeetingHub& meetings);
// A participant of a running call pushed it to more users (POST "/push/v1/new-call/"): they join its records.
void addCallInvitees(Backend& backend, std::int64_t sender_id, const std::string& room,
                     const std::vector<std::string>& usernames);

// "/api-sfs/": the media store (whole and chunked uploads, the stored files), kept under `data_dir`.
void addMediaRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);

// The stand-in's own pages: default avatars of the resource server, help, privacy and terms pages.
void addPageRoutes(Router& router);

// A few users with profiles so that a client started against the stand-in has someone to talk to.
void seedDemo(Backend& backend, std::uint16_t port);
// Demo chats between the demo users, with messages; called by seedDemo once the users exist.
void seedDemoChats(Backend& backend);
// A few calls between the demo users in the last days (answered, missed, declined, a group call).
void seedDemoCalls(Backend& backend);
// A secure chat of two demo users whose directory keys, wrapped chat keys and encrypted messages come from a
// fixture made with the client's own encryption, so the stand-in never holds a chat key.
void seedDemoSecureChat(Backend& backend);

}  // namespace velmora::standin
