/*
 * Supplies the items of dynamic sources, from database tables or from simulated lists and
 * failures. find_resolver turns a name into a shared Resolver object, which keeps nothing between
 * calls and takes the database, organisation, parameters and deadline from the ResolverCall. Table
 * searches offer rows to a Matches, which compares folded labels and tells the query when to stop;
 * matching_items puts a ready list through the same test. Lookups go by exact id and do no text
 * matching. Failures leave as thrown ApiErrors built by source_failed.
 */
#include "integrations/data_sources/resolvers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace integrations::data_sources {
namespace {

using nlohmann::json;
using std::chrono::steady_clock;

// The letters of U+00C0 to U+00FF without their accents, in lower case; null keeps the sign.
constexpr std::array<const char*, 64> k_latin1_folds{
    "a", "a", "a", "a", "a", "a", "ae", "c",     "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c",     "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};

// The text as searches compare it: ASCII in lower case, Latin-1 letters folded as above,
// everything else byte for byte.
std::string search_key(std::string_view text) {
    std::string key;
    // Folding never lengthens the text, since a two-byte letter becomes one or two ASCII letters,
    // so this reserve is enough.
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            key += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            continue;
        }
        // Two-byte sequences from C3 80 to C3 BF are U+00C0 to U+00FF.
        if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0xBF) {
                // The second byte gives the index: the "ã" of "São" is C3 A3, so 0xA3 - 0x80 = 35
                // picks "a" and the key becomes "sao". The null entries, 23 and 55, are the signs
                // × and ÷, which fall through and are copied as they are.
                if (const char* folded = k_latin1_folds[next - 0x80]) {
                    key += folded;
                    // Skips the second byte, which the folded letter already covers.
                    ++i;
                    continue;
                }
            }
        }
        // Longer sequences pass through here one byte at a time. Their continuation bytes lie
        // between 80 and BF, so none is mistaken for a leading C3.
        key += static_cast<char>(byte);
    }
    return key;
}

// Searches a list of rows given one at a time: keeps the matching ones, up to the limit.
class Matches {
  public:
    // The text has to go through the same folding as the labels, or "SÃO" would not find "São".
    explicit Matches(std::string_view text) : m_key(search_key(text)) {}

    // False once the list is full.
    bool offer(Item item) {
        // An empty key matches every label, and testing it first spares folding them.
        if (m_key.empty() || search_key(item.label).find(m_key) != std::string::npos) {
            m_items.push_back(std::move(item));
        }
        // The 50th item is kept and answered with false. Nothing here refuses a later one, so the
        // caller has to stop at the first false to respect the limit.
        return m_items.size() < k_max_items;
    }

    // Moves the list out, so this should be the last call on the object.
    std::vector<Item> take() { return std::move(m_items); }

  private:
    std::string m_key;
    std::vector<Item> m_items;
};

// Answers a copy of the value, or nullopt when the call has no such parameter.
std::optional<std::string> param(const ResolverCall& call, std::string_view name) {
    const auto found = call.params.find(name);
    return found == call.params.end() ? std::nullopt : std::optional{found->second};
}

// Active members: id = user id, label = name, data { email }.
class People final : public Resolver {
  public:
    // Rows arrive in name order and are compared here, one by one. An empty text stops the query
    // after 50 members, while a text with few matches reads through all the active ones.
    std::vector<Item> search(const ResolverCall& call, std::string_view text) const override {
        Matches matches(text);
        call.database.read([&](db::Connection& connection) {
            ResolverRepository(connection)
                .each_member(call.organization_id,
                             [&](const MemberRow& row) { return matches.offer(item_of(row)); });
        });
        return matches.take();
    }

    // The row is copied out of the read callback as plain strings, so the item is built without
    // the connection.
    std::optional<Item> lookup(const ResolverCall& call, std::string_view id) const override {
        const std::optional<MemberRow> row = call.database.read([&](db::Connection& connection) {
            return ResolverRepository(connection).member(call.organization_id, id);
        });
        return row ? std::optional{item_of(*row)} : std::nullopt;
    }

  private:
    static Item item_of(const MemberRow& row) {
        return Item{row.id, row.name, json{{"email", row.email}}};
    }
};

// Active teams: data { descricao } when the team has a description.
class Teams final : public Resolver {
  public:
    std::vector<Item> search(const ResolverCall& call, std::string_view text) const override {
        Matches matches(text);
        call.database.read([&](db::Connection& connection) {
            ResolverRepository(connection).each_team(call.organization_id, [&](const TeamRow& row) {
                return matches.offer(item_of(row));
            });
        });
        return matches.take();
    }

    std::optional<Item> lookup(const ResolverCall& call, std::string_view id) const override {
        const std::optional<TeamRow> row = call.database.read([&](db::Connection& connection) {
            return ResolverRepository(connection).team(call.organization_id, id);
        });
        return row ? std::optional{item_of(*row)} : std::nullopt;
    }

  private:
    static Item item_of(const TeamRow& row) {
        // Null rather than an empty object, so that item_json leaves the "data" key out.
        return Item{row.id, row.name,
                    row.description.empty() ? json() : json{{"descricao", row.description}}};
    }
};

// The demonstration supplier registry, narrowed by the `categoria` parameter when given.
class DemoSuppliers final : public Resolver {
  public:
    std::vector<Item> search(const ResolverCall& call, std::string_view text) const override {
        Matches matches(text);
        call.database.read([&](db::Connection& connection) {
            // The call's organisation is not used, because the registry is common to all of them.
            ResolverRepository(connection)
                .each_supplier(param(call, "categoria"),
                               [&](const SupplierRow& row) { return matches.offer(item_of(row)); });
        });
        return matches.take();
    }

    // Applies `categoria` as the search does, so a supplier chosen before that parameter changed
    // may no longer be found.
    std::optional<Item> lookup(const ResolverCall& call, std::string_view id) const override {
        const std::optional<SupplierRow> row = call.database.read([&](db::Connection& connection) {
            return ResolverRepository(connection).supplier(id, param(call, "categoria"));
        });
        return row ? std::optional{item_of(*row)} : std::nullopt;
    }

  private:
    static Item item_of(const SupplierRow& row) {
        return Item{row.id, row.name,
                    json{{"cnpj", row.tax_id},
                         {"categoria", row.category},
                         {"email", row.email},
                         {"cidade", row.city}}};
    }
};

// Fails every call, so forms can be tried against a source that is down.
class AlwaysFailing final : public Resolver {
  public:
    std::vector<Item> search(const ResolverCall&, std::string_view) const override { fail(); }
    std::optional<Item> lookup(const ResolverCall&, std::string_view) const override { fail(); }

  private:
    // Being noreturn lets search and lookup, which must answer a value, end in this call without a
    // return statement.
    [[noreturn]] static void fail() {
        throw source_failed(
            "Falha simulada pelo resolvedor de demonstração falha_temporaria. Tente novamente.");
    }
};

// Answers three simulated items after `atraso_ms` milliseconds (2000 when not a whole number;
// at most a minute); a delay past the call's deadline fails when the deadline comes.
class Slow final : public Resolver {
  public:
    std::vector<Item> search(const ResolverCall& call, std::string_view text) const override {
        // Waiting comes first, so a call that runs out of time throws here and answers no items.
        wait(call);
        return matching_items(items(), text);
    }

    std::optional<Item> lookup(const ResolverCall& call, std::string_view id) const override {
        wait(call);
        // The list needs a name of its own because `found` points into it; the item is copied
        // before the list goes away.
        const std::vector<Item> all = items();
        const auto found =
            std::ranges::find_if(all, [&](const Item& item) { return item.id == id; });
        return found == all.end() ? std::nullopt : std::optional{*found};
    }

  private:
    static constexpr std::chrono::milliseconds k_default_delay{2000};
    static constexpr std::chrono::milliseconds k_max_delay{60000};

    static std::chrono::milliseconds delay(const ResolverCall& call) {
        const std::optional<std::string> text = param(call, "atraso_ms");
        if (!text) {
            return k_default_delay;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The number must fill the whole text. "500" waits 500 ms, but "1.5" stops at the point,
        // "2s" leaves a letter over, "-1" is negative and a number too big for 64 bits is an
        // error, so all of these wait 2000 ms. "90000" is valid and is cut to 60000 below.
        if (error != std::errc{} || end != text->data() + text->size() || value < 0) {
            return k_default_delay;
        }
        return std::min(std::chrono::milliseconds{value}, k_max_delay);
    }

    static void wait(const ResolverCall& call) {
        const steady_clock::time_point answer_at = steady_clock::now() + delay(call);
        // Decided before sleeping. With a delay of 2000 ms and a deadline 1500 ms away, the call
        // sleeps 1500 ms and throws; with 3000 ms left, it sleeps 2000 ms and answers. A deadline
        // already past throws without sleeping.
        if (answer_at > call.deadline) {
            std::this_thread::sleep_until(call.deadline);
            throw source_timed_out();
        }
        std::this_thread::sleep_until(answer_at);
    }

    static std::vector<Item> items() {
        return {Item{"lento-1", "Resposta lenta 1 (simulada)", json()},
                Item{"lento-2", "Resposta lenta 2 (simulada)", json()},
                Item{"lento-3", "Resposta lenta 3 (simulada)", json()}};
    }
};

// These objects have no data members, so one of each can serve calls from several threads at once.
// They have to outlive the table below, which holds their addresses.
const People k_people;
const Teams k_teams;
const DemoSuppliers k_suppliers;
const AlwaysFailing k_failing;
const Slow k_slow;

// The order here is the order resolver_names lists. The size is written out, so a sixth resolver
// needs it raised as well as its own entry.
const std::array<std::pair<std::string_view, const Resolver*>, 5> k_resolvers{{
    {"pessoas", &k_people},
    {"equipes", &k_teams},
    {"fornecedores_demo", &k_suppliers},
    {"falha_temporaria", &k_failing},
    {"lento", &k_slow},
}};

}  // namespace

// The name must match exactly, including case. The pointer is to an object that lasts as long as
// the program, so callers test it for null but never delete it.
const Resolver* find_resolver(std::string_view name) {
    const auto found =
        std::ranges::find_if(k_resolvers, [&](const auto& entry) { return entry.first == name; });
    return found == k_resolvers.end() ? nullptr : found->second;
}

std::string resolver_names() {
    std::string names;
    for (const auto& [name, resolver] : k_resolvers) {
        // The text is still empty on the first pass, so the separator goes only between names.
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

// Each item is offered as a copy, so the given list is left untouched. The order is kept: with 80
// items and an empty text, the first 50 come back.
std::vector<Item> matching_items(const std::vector<Item>& items, std::string_view text) {
    Matches matches(text);
    for (const Item& item : items) {
        if (!matches.offer(item)) {
            break;
        }
    }
    return matches.take();
}

// Builds the error and returns it; throwing is left to the caller.
http::ApiError source_failed(std::string message) {
    http::ApiError error(502, "datasource_failed", std::move(message));
    error.with("retryable", true);
    return error;
}

// Shares its status and code with other source failures, so only the message tells a timeout
// apart.
http::ApiError source_timed_out() {
    return source_failed("A fonte de dados não respondeu a tempo. Tente novamente.");
}

}  // namespace integrations::data_sources
