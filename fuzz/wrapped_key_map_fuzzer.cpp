// The wrapped-key map of a chat or blog record (`specific_key`): an object, its JSON text, or that text
// written with single quotes, straight from the server. Reading it and finding this device's entry must
// never fail in any other way than "no map" or "no entry".
#include <boost/json.hpp>
#include <string>

#include "e2ee/encrypted_content.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace velmora;
namespace json = boost::json;

// A public key of this device (its fingerprint is what the map is searched for).
constexpr std::string_view kOwnPublicJwk =
    R"({"alg":"RSA-OAEP-256","e":"AQAB","ext":true,"key_ops":["encrypt"],"kty":"RSA","n":"sXchDaQebHnPiGvyDOAT4saGEUetSyo9MKLOoWFsueri23bOdgWp4Dy1WlUzewbgBHod5pcM9H95GQRV3JDXboIRROSBigeC5yjU1hGzHHyXss8UDprecbAYxknTcQkhslANGRUZmdTOQ5qTRsLAt6BTYuyvVRdhS8exSZEy_c4gs_7svlJJQ4H9_NxsiIoLwAEk7-Q3UXERGYw_75IDrGA84-lA_-Ct4eTlXHBIY2EaV7t7LjJaynVJCpkv4LKjTTAumiGUIuQhrNhZLuF_RJLqHpM2kgWFLU7-VTdL1VbC2tejvcI2BlMkEpk1BzBZI0KQB0GaDWFLN-aEAw3vRw"})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const json::value as_text = json::string(input);
  const auto map = e2ee::parseWrappedKeyMap(as_text);
  e2ee::ownEntry(as_text, kOwnPublicJwk);

  boost::system::error_code ec;
  const auto parsed = json::parse(input, ec);
  if (!ec) {
    if (parsed.is_object()) {
      fuzz::expect(map && *map == parsed.as_object(), "a JSON object text reads as that object");
    }
    const auto direct = e2ee::parseWrappedKeyMap(parsed);
    fuzz::expect(direct.has_value() == parsed.is_object() || parsed.is_string(),
                 "an object is a map, other values that are not texts are not");
    const auto entry = e2ee::ownEntry(parsed, kOwnPublicJwk);
    if (entry) fuzz::expect(direct.has_value(), "an entry comes from a map");
  }
  return 0;
}
