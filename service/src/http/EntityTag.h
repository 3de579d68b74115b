#pragma once

#include "http/Message.h"

#include <optional>
#include <string>
#include <string_view>

namespace mireva::service {

// A strong entity tag of a representation: a digest of its bytes, in quotes. Equal bytes
// give equal tags, so a list's tag changes exactly when what its reader gets changes,
// whatever changed it.
std::string entityTagOf(std::string_view representation);

// Whether an If-Match header lets a change of the representation tagged `current` go
// ahead: "*", or a list naming `current` (strong comparison, so weak tags never match).
bool ifMatchAccepts(std::string_view header, std::string_view current);

// Whether an If-None-Match header names tag ("*", or a list of tags compared weakly): the
// client's copy is current.
bool ifNoneMatchHolds(std::string_view header, std::string_view tag);

// The answer to a GET of a representation tagged `tag`: 304 with the tag when the request's
// If-None-Match names it, else nothing.
std::optional<Response> notModified(const Request& request, const std::string& tag);

// The request's If-Match header; none when it sent none (then nothing is checked).
std::optional<std::string> ifMatchOf(const Request& request);

// Refuses (412, nothing changed) a change whose If-Match does not name the representation
// as it is now.
void requireMatch(const std::optional<std::string>& ifMatch, std::string_view current);
// The same, with the representation's entity tag known already.
void requireTagMatch(std::string_view ifMatch, std::string_view currentTag);

// The answer with an ETag header naming tag.
Response withEntityTag(Response response, const std::string& tag);

} // namespace mireva::service
