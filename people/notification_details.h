#pragma once

// The "More info" dialog of a notification: the details of its chat, blog, post, event or call, fetched
// from their info endpoints, as rows of a catalogue label and a value.

#include <boost/json/object.hpp>
#include <optional>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "people/notification_rules.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::people {

// {header: catalogue key, rows: [{label: catalogue key, value: text}]}. Nothing when the request could not
// start or was cancelled; error answers raise.
core::Task<std::optional<boost::json::object>> notificationDetails(core::Context& ctx,
                                                                   const i18n::DateFormatter& dates,
                                                                   Notification n,
                                                                   const core::AbortSignal& signal);

}  // namespace velmora::people
