/*
 * Sorts a captured failure by rethrowing it and matching its type. isServerFailure handles error
 * answers itself and leaves everything else to isUnreachable, so both return false for a
 * cancellation.
 */
#include "core/rest/reachability.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/rest/api_client.h"
#include "core/servers/server_selection.h"

namespace velmora::core {

bool isUnreachable(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const NoServerError&) {
    return true;
  } catch (const boost::system::system_error& e) {
    // A cancelled request ends as operation_aborted and is not counted.
    return e.code() != boost::asio::error::operation_aborted;
  } catch (const std::system_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isServerFailure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError&) {
    return true;
  } catch (...) {
    return isUnreachable(error);
  }
}

}  // namespace velmora::core
