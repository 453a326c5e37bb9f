/*
 * Checks the definitions of data sources, stores them by organisation, and searches and looks up
 * items in them. Create and update turn the JSON body into a Definition with read_definition,
 * which gathers the field errors and throws them together; apply then puts it on a row inside the
 * database write. For forms, the source is loaded in a short read, and after that either its
 * stored items are used or call_resolver runs its resolver against a deadline. The service changes
 * none of its own members, so handlers can work with copies of it.
 */
#include "integrations/data_sources/service.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace integrations::data_sources {
namespace {

using nlohmann::json;

constexpr std::size_t k_max_name = 120;

// Query keys the search text, the item id and the page take for themselves.
constexpr std::array<std::string_view, 3> k_reserved_params{"q", "id", "page"};

// A definition as the body gives it, checked.
struct Definition {
    std::string name;
    SourceType type = SourceType::fixed;
    // Filled for a fixed source, as resolver is for a dynamic one. The other stays empty, and
    // apply then clears what the row held under its former type.
    std::vector<Item> items;
    std::string resolver;
    std::vector<Param> params;
    // Empty on create, and on an edit that does not mention it; apply then keeps the row's own
    // flag.
    std::optional<bool> active;
};

// Decides whether read_definition looks at "active". A create ignores that member, even one of the
// wrong type, and the new row starts active.
enum class Editing { no, yes };

// An absent key, an explicit null and a parent that is not an object all come back as null, so
// callers need one test. The null is static because a reference is returned; any other result
// points into `object` and must not outlive it.
const json& member(const json& object, const char* key) {
    static const json k_null;
    if (!object.is_object()) {
        return k_null;
    }
    const auto found = object.find(key);
    return found == object.end() ? k_null : *found;
}

// A trimmed text member; "" when absent or null, and an error at `field` when not a text.
std::string text_at(const json& object, const char* key, const std::string& field, json& errors) {
    const json& value = member(object, key);
    if (value.is_null()) {
        return {};
    }
    // The "" returned here looks like a missing text. Callers therefore test
    // errors.contains(field) before they add their own message, or they would overwrite this one.
    if (!value.is_string()) {
        errors[field] = "Deve ser um texto.";
        return {};
    }
    return std::string{http::trim(value.get_ref<const std::string&>())};
}

// The items' attributes come as an object, or as the JSON text of one typed in the editor.
json read_item_data(const json& data, const std::string& field, json& errors) {
    if (data.is_null() || data.is_object()) {
        return data;
    }
    if (data.is_string() && !http::trim(data.get_ref<const std::string&>()).empty()) {
        const std::string& text = data.get_ref<const std::string&>();
        try {
            return http::parse_object(text);
        } catch (const http::ApiError&) {
            // json::accept tells two refusals apart: [1] is good JSON but no object, while {"a":
            // does not parse at all.
            errors[field] =
                json::accept(text) ? "Informe um objeto JSON válido." : "JSON inválido.";
            return nullptr;
        }
    }
    // A blank text also gets this far and counts as no attributes, without an error. Numbers,
    // booleans and lists are refused.
    if (!data.is_string()) {
        errors[field] = "Informe um objeto JSON válido.";
    }
    return nullptr;
}

std::vector<Item> read_items(const json& items, json& errors) {
    std::vector<Item> list;
    // Absent items are allowed: a fixed source may be saved with an empty list.
    if (items.is_null()) {
        return list;
    }
    if (!items.is_array()) {
        errors["items"] = "Informe a lista de itens.";
        return list;
    }
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        // Error keys are flat texts with a zero-based index, not nested objects: a bad id in the
        // second item is reported at "items.1.id".
        const std::string prefix = "items." + std::to_string(i) + ".";
        Item read{text_at(item, "id", prefix + "id", errors),
                  text_at(item, "label", prefix + "label", errors),
                  read_item_data(member(item, "data"), prefix + "data", errors)};
        if (!errors.contains(prefix + "id")) {
            if (read.id.empty()) {
                // Empty ids are caught before they reach `seen`, so two items without an id are
                // both reported as missing and not as duplicates.
                errors[prefix + "id"] = "Informe o identificador.";
            } else if (!seen.insert(read.id).second) {
                // Ids are compared after trimming and with case: "A1" and " A1 " collide, "A1" and
                // "a1" do not. The error falls on the later item.
                errors[prefix + "id"] = "Identificador duplicado.";
            }
        }
        if (read.label.empty() && !errors.contains(prefix + "label")) {
            errors[prefix + "label"] = "Informe o rótulo.";
        }
        // Faulty items are added too. That does no harm, since read_definition throws before the
        // list can be used.
        list.push_back(std::move(read));
    }
    return list;
}

std::vector<Param> read_params(const json& params, json& errors) {
    std::vector<Param> list;
    if (params.is_null()) {
        return list;
    }
    if (!params.is_array()) {
        errors["params"] = "Informe a lista de parâmetros.";
        return list;
    }
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const json& param = params[i];
        const std::string prefix = "params." + std::to_string(i) + ".";
        // An absent fromFieldId is no error; it is kept as "".
        Param read{text_at(param, "name", prefix + "name", errors),
                   text_at(param, "fromFieldId", prefix + "fromFieldId", errors)};
        if (!errors.contains(prefix + "name")) {
            if (read.name.empty()) {
                errors[prefix + "name"] = "Informe o nome do parâmetro.";
            } else if (std::ranges::find(k_reserved_params, read.name) != k_reserved_params.end()) {
                // The search and the look-up would read the parameter as their own key.
                errors[prefix + "name"] =
                    "Os nomes q, id e page são reservados para a consulta; escolha outro nome.";
            } else if (!seen.insert(read.name).second) {
                // Both would arrive under one query key, one of them lost.
                errors[prefix + "name"] = "Parâmetro duplicado.";
            }
        }
        list.push_back(std::move(read));
    }
    return list;
}

// Checks go on after a failure, so one reply can name several bad fields. A body that is not an
// object reads as one without members and fails at least on its type. A Definition is returned
// when no error was recorded.
Definition read_definition(const json& body, Editing editing) {
    json errors = json::object();
    Definition definition;
    definition.name = text_at(body, "name", "name", errors);
    if (!errors.contains("name")) {
        if (const std::optional<std::string> error =
                http::name_error(definition.name, k_max_name, http::LetterOrDigit::not_required)) {
            errors["name"] = *error;
        }
    }
    // Comparing the JSON value directly with a text needs no type check first: null or a number
    // equals neither name and ends in the last branch.
    const json& type = member(body, "type");
    if (type == "dynamic") {
        definition.type = SourceType::dynamic;
        // Just the chosen type's own member is read. Items sent with a dynamic source, or a
        // resolver sent with a fixed one, are dropped unchecked and without an error.
        definition.resolver = text_at(body, "resolver", "resolver", errors);
        if (!errors.contains("resolver")) {
            if (definition.resolver.empty()) {
                errors["resolver"] = "Informe o resolvedor dinâmico.";
            } else if (find_resolver(definition.resolver) == nullptr) {
                errors["resolver"] =
                    "Resolvedor desconhecido. Use um destes: " + resolver_names() + ".";
            }
        }
    } else if (type == "fixed") {
        definition.items = read_items(member(body, "items"), errors);
    } else {
        errors["type"] = "Escolha o tipo: fixed ou dynamic.";
    }
    // Read for both types, although a fixed source is searched without its parameters.
    definition.params = read_params(member(body, "params"), errors);
    if (editing == Editing::yes) {
        const json& active = member(body, "active");
        if (active.is_boolean()) {
            // Three cases on an edit: true or false sets the flag, null or absence leaves it
            // empty, and anything else, such as "true" in quotes, is an error.
            definition.active = active.get<bool>();
        } else if (!active.is_null()) {
            errors["active"] = "Use verdadeiro ou falso.";
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return definition;
}

// Replaces the definition as a whole and does not merge: an edit that leaves out items or params
// empties them. The id, the organisation and the times are left to the caller.
void apply(DataSourceRow& row, Definition definition) {
    row.name = std::move(definition.name);
    row.type = definition.type;
    row.items = std::move(definition.items);
    row.resolver = std::move(definition.resolver);
    row.params = std::move(definition.params);
    // The exception to the replacement: with no flag in the definition, an inactive source stays
    // inactive when it is edited.
    row.active = definition.active.value_or(row.active);
}

// The look-up takes the organisation together with the id, so a source of another organisation and
// an id that does not exist give the same 404.
DataSourceRow require_source(DataSourceRepository& repository, const std::string& organization_id,
                             const std::string& id) {
    std::optional<DataSourceRow> row = repository.find(organization_id, id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

// The values of the parameters the source declares; the rest of the query is not its own.
ParamValues declared_values(const DataSourceRow& source, const ParamValues& given) {
    ParamValues values;
    for (const Param& param : source.params) {
        if (const auto found = given.find(param.name); found != given.end()) {
            values.insert(*found);
        }
    }
    return values;
}

}  // namespace

std::vector<DataSourceRow> list_page(db::Connection& connection, const auth::Principal& caller,
                                     const ListFilters& filters, const http::PageWindow& window) {
    auth::require_anywhere(connection, caller, auth::Operation::model);
    return DataSourceRepository(connection).list(filters, window.limit, window.offset);
}

std::int64_t list_count(db::Connection& connection, const auth::Principal& caller,
                        const ListFilters& filters) {
    // Checked here as well as in list_page, because the two are called separately and the count
    // alone would tell how many sources exist.
    auth::require_anywhere(connection, caller, auth::Operation::model);
    return DataSourceRepository(connection).count(filters);
}

std::vector<DataSourceRow> DataSourceService::options(const auth::Principal& caller,
                                                      const std::optional<std::string>& q) const {
    // Any type (nullopt), but active sources alone (true).
    const ListFilters filters{auth::require_organization(caller).id, q, std::nullopt, true};
    return m_database->read([&](db::Connection& connection) {
        auth::require_anywhere(connection, caller, auth::Operation::model);
        // The first 200 matches are given, without paging; a caller with more sources reaches the
        // rest by narrowing q.
        return DataSourceRepository(connection).list(filters, k_max_options, 0);
    });
}

DataSourceRow DataSourceService::create(const auth::Principal& modeller, const json& body) const {
    const std::string& organization_id = auth::require_organization(modeller).id;
    return m_database->write([&](db::Connection& connection) {
        // Comes before the body is read, so a caller without the permission gets that error and
        // not a list of field errors.
        auth::require_operation(connection, modeller, auth::Operation::model);
        const std::string now = db::time_text((*m_clock)());
        // The five empty members are the ones apply fills on the next line. One time text serves
        // for both creation and update, so the two are equal on a new row.
        DataSourceRow row{auth::new_id("ds"), organization_id, {}, {}, {}, {}, {}, true, now, now};
        // A bad body throws here, before the insert, so nothing is stored.
        apply(row, read_definition(body, Editing::no));
        DataSourceRepository(connection).insert(row);
        return row;
    });
}

DataSourceRow DataSourceService::update(const auth::Principal& modeller, const std::string& id,
                                        const json& body) const {
    const std::string& organization_id = auth::require_organization(modeller).id;
    return m_database->write([&](db::Connection& connection) {
        DataSourceRepository repository(connection);
        // The source is sought before the permission is checked: an unknown id is a 404 even for a
        // caller who may not model.
        DataSourceRow row = require_source(repository, organization_id, id);
        auth::require_operation(connection, modeller, auth::Operation::model);
        apply(row, read_definition(body, Editing::yes));
        // The creation time stays as it was loaded; this one is set after apply, once the body has
        // passed its checks.
        row.updated_at = db::time_text((*m_clock)());
        // A false result means the row was not updated. It is answered like a source that was not
        // found, so the caller never gets back a row that was not saved.
        if (!repository.update(row)) {
            throw http::not_found();
        }
        return row;
    });
}

DataSourceRow DataSourceService::inactivate(const auth::Principal& modeller,
                                            const std::string& id) const {
    const std::string& organization_id = auth::require_organization(modeller).id;
    return m_database->write([&](db::Connection& connection) {
        DataSourceRepository repository(connection);
        DataSourceRow row = require_source(repository, organization_id, id);
        auth::require_operation(connection, modeller, auth::Operation::model);
        // The row is kept, and an update with active true brings it back. Repeating the call on an
        // inactive source succeeds and moves its update time again.
        row.active = false;
        row.updated_at = db::time_text((*m_clock)());
        if (!repository.update(row)) {
            throw http::not_found();
        }
        return row;
    });
}

// Gives search and lookup their own copy of a source that may be queried. The read is over when it
// returns, so a slow resolver does not run inside it.
DataSourceRow DataSourceService::consulted(const std::string& organization_id,
                                           const std::string& id) const {
    DataSourceRow source = m_database->read([&](db::Connection& connection) {
        DataSourceRepository repository(connection);
        return require_source(repository, organization_id, id);
    });
    // Tested after the 404, so the 409 tells a client that the source exists but is switched off.
    if (!source.active) {
        throw http::ApiError(409, "datasource_inactive",
                             "Esta fonte de dados está inativa e não aceita consultas.");
    }
    return source;
}

void DataSourceService::call_resolver(const DataSourceRow& source, const ParamValues& given,
                                      const ResolverWork& work) const {
    const Resolver* resolver = find_resolver(source.resolver);
    if (resolver == nullptr) {
        // Saves refuse unknown names; this is a source stored before its resolver went away.
        throw http::ApiError(502, "datasource_failed",
                             "O resolvedor " + source.resolver + " não existe neste servidor.");
    }
    const ParamValues values = declared_values(source, given);
    // Measured on the steady clock, so a change of the system time cannot stretch or cut the
    // limit. The injected m_clock serves for the stored times.
    const auto deadline = std::chrono::steady_clock::now() + m_time_limit;
    work(*resolver, ResolverCall{*m_database, source.organization_id, values, deadline});
    // The work is not interrupted: the resolver gets the deadline and has to heed it. With a limit
    // of 5 s, work that takes 6 s holds the caller for 6 s, and then its result is dropped for a
    // timeout error. Ending exactly on the deadline still counts.
    if (std::chrono::steady_clock::now() > deadline) {
        throw source_timed_out();
    }
}

std::vector<Item> DataSourceService::search(const std::string& organization_id,
                                            const std::string& id, const ParamValues& given,
                                            std::string_view text) const {
    const DataSourceRow source = consulted(organization_id, id);
    // Stored items need no resolver, so neither the parameters nor the time limit apply on this
    // path.
    if (source.type == SourceType::fixed) {
        return matching_items(source.items, text);
    }
    std::vector<Item> items;
    // The work returns nothing, so the result leaves through the captured variable. If
    // call_resolver throws for lateness, the filled list is lost with it.
    call_resolver(source, given, [&](const Resolver& resolver, const ResolverCall& call) {
        items = resolver.search(call, text);
    });
    return items;
}

// Does not check that the source is active; lookup and fill_lookup do that before they call it. An
// empty result means that the source has no such item, while a failing resolver throws.
std::optional<Item> DataSourceService::find_item(const DataSourceRow& source,
                                                 const ParamValues& given,
                                                 std::string_view item_id) const {
    if (source.type == SourceType::fixed) {
        // The match is exact. Stored ids were trimmed when saved, so an item_id with spaces around
        // it finds nothing here.
        const auto found = std::ranges::find_if(
            source.items, [&](const Item& item) { return item.id == item_id; });
        return found == source.items.end() ? std::nullopt : std::optional{*found};
    }
    std::optional<Item> item;
    call_resolver(source, given, [&](const Resolver& resolver, const ResolverCall& call) {
        item = resolver.lookup(call, item_id);
    });
    return item;
}

Item DataSourceService::lookup(const std::string& organization_id, const std::string& id,
                               const ParamValues& given, std::string_view item_id) const {
    // The source returned by consulted lives until this statement ends, and the item is a copy of
    // its own, so nothing refers to the source afterwards.
    std::optional<Item> item = find_item(consulted(organization_id, id), given, item_id);
    if (!item) {
        throw http::ApiError(404, "not_found", "Item não encontrado na fonte de dados.");
    }
    return std::move(*item);
}

logic::DataSourceLookup DataSourceService::fill_lookup(std::string organization_id) const {
    using Outcome = logic::DataSourceAnswer::Outcome;
    // The function captures a copy of the service and owns the organisation id, so it may outlive
    // this object, but not the database the copy points to.
    return [service = *this,
            organization_id = std::move(organization_id)](const logic::DataSourceQuery& query) {
        // Uses the repository directly and not consulted, which would throw: a missing or inactive
        // source has to be an answer here, not an exception.
        const std::optional<DataSourceRow> source =
            service.m_database->read([&](db::Connection& connection) {
                return DataSourceRepository(connection).find(organization_id, query.data_source_id);
            });
        if (!source || !source->active) {
            return logic::DataSourceAnswer{Outcome::source_unavailable, {}, {}, nullptr};
        }
        // Runs after the read has ended, as in lookup. Errors of a resolver are not turned into an
        // outcome; they pass through to whoever called the function.
        std::optional<Item> item = service.find_item(*source, query.params, query.item_id);
        if (!item) {
            return logic::DataSourceAnswer{Outcome::item_not_found, {}, {}, nullptr};
        }
        return logic::DataSourceAnswer{Outcome::found, std::move(item->id), std::move(item->label),
                                       std::move(item->data)};
    };
}

}  // namespace integrations::data_sources
