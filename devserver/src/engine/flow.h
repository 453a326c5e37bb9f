#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

// A version's flow document read as a graph. Values of the wrong type read as the page reads
// them: a missing list is empty, a non-text id is "", a config that is not an object is empty.
namespace engine {

struct FlowElement {
    std::string id;
    std::string type;
    std::string name;
    nlohmann::json config = nlohmann::json::object();

    // How messages name the element: its name, else its id.
    const std::string& label() const { return name.empty() ? id : name; }
};

struct FlowConnection {
    std::string id;
    std::string source;
    std::string target;
    long long order = 0;  // as written, else its position in the list + 1
    std::optional<nlohmann::json> condition;
    bool is_default = false;
};

class Flow {
  public:
    explicit Flow(const nlohmann::json& document);
    // The connection lists point into the flow's own storage, which a move keeps.
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;
    Flow(Flow&&) = default;
    Flow& operator=(Flow&&) = default;

    // The element with the id (the first one when ids repeat), or null.
    const FlowElement* element(std::string_view id) const;
    // The first start event in document order, or null.
    const FlowElement* start() const;

    // Connections leaving the element towards an element of the flow, in the order they are
    // evaluated: the ids of the element's config.conditionOrder first, in that order, then by
    // order, then by id.
    const std::vector<const FlowConnection*>& outgoing(std::string_view element_id) const;
    // Connections arriving at the element from an element of the flow, in document order.
    const std::vector<const FlowConnection*>& incoming(std::string_view element_id) const;
    const FlowConnection* outgoing_connection(std::string_view element_id,
                                              std::string_view connection_id) const;

    // Whether a token at `from` can still get to `to` along connections without passing
    // through `to` first; an element reaches itself.
    bool reaches(std::string_view from, std::string_view to) const;

  private:
    std::optional<std::size_t> index_of(std::string_view id) const;

    std::vector<FlowElement> m_elements;
    std::vector<FlowConnection> m_connections;
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<std::vector<const FlowConnection*>> m_outgoing;
    std::vector<std::vector<const FlowConnection*>> m_incoming;
};

}  // namespace engine
