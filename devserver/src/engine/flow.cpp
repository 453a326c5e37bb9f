/*
 * Reads a flow's JSON once, in the constructor, into flat lists of elements and connections, then
 * builds a map from id to position and, per element, lists of pointers to the connections that
 * leave and enter it. Later queries turn an id into a position through index_of and read those
 * lists, so nothing is parsed or sorted again. The positions and pointers hold because neither
 * flat list changes after construction.
 */
#include "engine/flow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {
namespace {

using nlohmann::json;

// A missing key, a null and a number all come back as "", so callers can't tell them apart from a
// text that is really empty.
std::string text_member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// The result refers into the object passed in, which must outlive it. The empty list is static so
// that the fallback can be returned by reference too.
const json& list_member(const json& object, std::string_view key) {
    static const json empty = json::array();
    if (!object.is_object()) {
        return empty;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : empty;
}

// A finite number truncated; otherwise the fallback.
long long order_of(const json& connection, long long fallback) {
    if (!connection.is_object()) {
        return fallback;
    }
    const auto found = connection.find("order");
    if (found == connection.end() || !found->is_number()) {
        return fallback;
    }
    const double value = found->get<double>();
    // Converting NaN or a value out of range to long long would be undefined, so the check comes
    // before the cast. 2.7 gives 2 and -2.7 gives -2, while 1e16 gives the fallback.
    if (!std::isfinite(value) || std::fabs(value) > 9e15) {
        return fallback;
    }
    return static_cast<long long>(std::trunc(value));
}

// outgoing and incoming return references, so the answer for an unknown id needs a list that
// outlives the call.
const std::vector<const FlowConnection*>& no_connections() {
    static const std::vector<const FlowConnection*> none;
    return none;
}

}  // namespace

Flow::Flow(const json& document) {
    for (const json& item : list_member(document, "elements")) {
        // An item that is not an object still becomes an element, with empty fields, so positions
        // here match those in the document.
        FlowElement element{text_member(item, "id"), text_member(item, "type"),
                            text_member(item, "name")};
        if (item.is_object()) {
            const auto config = item.find("config");
            if (config != item.end() && config->is_object()) {
                element.config = *config;
            }
        }
        m_elements.push_back(std::move(element));
    }
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        // try_emplace leaves an existing key alone: when ids repeat, later elements stay in the
        // list but a lookup by id doesn't get to them.
        m_index.try_emplace(m_elements[i].id, i);
    }

    const json& connections = list_member(document, "connections");
    m_connections.reserve(connections.size());
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const json& item = connections[i];
        FlowConnection connection;
        connection.id = text_member(item, "id");
        connection.source = text_member(item, "sourceId");
        connection.target = text_member(item, "targetId");
        // The fallback counts from 1: the third connection, when it has no usable order, gets 3.
        connection.order = order_of(item, static_cast<long long>(i) + 1);
        if (item.is_object()) {
            const auto condition = item.find("condition");
            // A null condition is stored as no condition at all.
            if (condition != item.end() && !condition->is_null()) {
                connection.condition = *condition;
            }
            // Only the JSON value true counts; the text "true" or the number 1 leaves the flag
            // false.
            connection.is_default = item.value("isDefault", json()) == true;
        }
        m_connections.push_back(std::move(connection));
    }

    // Pointers into m_connections are taken from here on, so the list must already be complete:
    // growing it later could move its items and leave them dangling.
    m_outgoing.resize(m_elements.size());
    m_incoming.resize(m_elements.size());
    for (const FlowConnection& connection : m_connections) {
        const auto source = index_of(connection.source);
        const auto target = index_of(connection.target);
        // A connection with an unknown end goes into neither list, so whatever is found through
        // these lists has both ends in the flow.
        if (source && target) {
            m_outgoing[*source].push_back(&connection);
            m_incoming[*target].push_back(&connection);
        }
    }
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        std::vector<std::string> first;
        for (const json& id : list_member(m_elements[i].config, "conditionOrder")) {
            if (id.is_string()) {
                first.push_back(id.get<std::string>());
            }
        }
        // Ids missing from conditionOrder share the highest rank and so come after the listed
        // ones. With ["c", "a"] and connections a, b, c of order 1, 2, 3, the ranks are 1, max and
        // 0, which gives c, a, b.
        const auto rank = [&](const FlowConnection* connection) {
            const auto found = std::find(first.begin(), first.end(), connection->id);
            return found == first.end() ? std::numeric_limits<std::ptrdiff_t>::max()
                                        : found - first.begin();
        };
        // The stable sort keeps document order for connections that tie on rank, order and id.
        std::stable_sort(m_outgoing[i].begin(), m_outgoing[i].end(),
                         [&](const FlowConnection* left, const FlowConnection* right) {
                             const auto left_rank = rank(left);
                             const auto right_rank = rank(right);
                             if (left_rank != right_rank) {
                                 return left_rank < right_rank;
                             }
                             if (left->order != right->order) {
                                 return left->order < right->order;
                             }
                             return left->id < right->id;
                         });
    }
}

std::optional<std::size_t> Flow::index_of(std::string_view id) const {
    const auto found = m_index.find(std::string{id});
    if (found == m_index.end()) {
        return std::nullopt;
    }
    return found->second;
}

const FlowElement* Flow::element(std::string_view id) const {
    const auto index = index_of(id);
    return index ? &m_elements[*index] : nullptr;
}

const FlowElement* Flow::start() const {
    const auto found = std::find_if(m_elements.begin(), m_elements.end(),
                                    [](const FlowElement& e) { return e.type == "startEvent"; });
    return found == m_elements.end() ? nullptr : &*found;
}

const std::vector<const FlowConnection*>& Flow::outgoing(std::string_view element_id) const {
    const auto index = index_of(element_id);
    return index ? m_outgoing[*index] : no_connections();
}

const std::vector<const FlowConnection*>& Flow::incoming(std::string_view element_id) const {
    const auto index = index_of(element_id);
    return index ? m_incoming[*index] : no_connections();
}

// Looks only among the connections leaving this element, so one that leaves another element, or
// leads to an unknown one, gives null.
const FlowConnection* Flow::outgoing_connection(std::string_view element_id,
                                                std::string_view connection_id) const {
    for (const FlowConnection* connection : outgoing(element_id)) {
        if (connection->id == connection_id) {
            return connection;
        }
    }
    return nullptr;
}

// A depth-first walk over positions. Elements are marked as seen when pushed, not when visited, so
// none is pushed twice and a loop in the flow still ends.
bool Flow::reaches(std::string_view from, std::string_view to) const {
    const auto start = index_of(from);
    const auto goal = index_of(to);
    if (!start || !goal) {
        return false;
    }
    std::vector<bool> seen(m_elements.size(), false);
    std::vector<std::size_t> pending{*start};
    seen[*start] = true;
    while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        // Tested before the element's connections are followed, so from equal to to succeeds even
        // without a connection.
        if (at == *goal) {
            return true;
        }
        for (const FlowConnection* connection : m_outgoing[at]) {
            // The dereference needs no check, because the constructor lists only connections whose
            // target was found.
            const std::size_t next = *index_of(connection->target);
            if (!seen[next]) {
                seen[next] = true;
                pending.push_back(next);
            }
        }
    }
    return false;
}

}  // namespace engine
