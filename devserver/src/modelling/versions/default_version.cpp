#include <algorithm>
#include <vector>

#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"

namespace modelling::versions {
namespace {

// The one published version that is the default: the preferred one when it is published, else
// the current default, else the newest; none when nothing is published.
std::optional<std::string> chosen_default(const std::vector<PublishedVersion>& published,
                                          const std::optional<std::string>& preferred) {
    if (preferred && std::ranges::any_of(published, [&](const PublishedVersion& version) {
            return version.id == *preferred;
        })) {
        return preferred;
    }
    const auto current = std::ranges::find_if(
        published, [](const PublishedVersion& version) { return version.is_default; });
    if (current != published.end()) {
        return current->id;
    }
    if (!published.empty()) {
        return published.front().id;
    }
    return std::nullopt;
}

}  // namespace

void settle_default_version(db::Connection& connection, std::string_view application_id,
                            std::optional<std::string> preferred) {
    VersionRepository repository(connection);
    repository.set_default(application_id,
                           chosen_default(repository.published(application_id), preferred));
}

}  // namespace modelling::versions
