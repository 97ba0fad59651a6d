#pragma once

// Registers the blog screens with the app.

#include <filesystem>

#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}
namespace velmora::realtime {
class CountersState;
}

namespace velmora::blogs {

// `dates` and `counters` must outlive the app. Pending post attachments keep their chunk files under
// `data_dir`.
void addBlogScreens(core::ClientContext& cc, const i18n::DateFormatter& dates,
                    realtime::CountersState& counters, std::filesystem::path data_dir);

}  // namespace velmora::blogs
