#pragma once

#include <filesystem>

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

// "/api-sfs/": the media store (whole and chunked uploads, the stored files), kept under `data_dir`.
void addMediaRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);

// The stand-in's own pages: default avatars of the resource server, help, privacy and terms pages.
void addPageRoutes(Router& router);

// Every route above plus the mailbox page: what the stand-in serves without test control.
void addAllRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir);

// A few users with profiles so that a client started against the stand-in has someone to talk to.
void seedDemo(Backend& backend, std::uint16_t port);
// Demo chats between the demo users, with messages; called by seedDemo once the users exist.
void seedDemoChats(Backend& backend);
// A secure chat of two demo users whose directory keys, wrapped chat keys and encrypted messages come from a
// fixture made with the client's own encryption, so the stand-in never holds a chat key.
void seedDemoSecureChat(Backend& backend);

}  // namespace velmora::standin
