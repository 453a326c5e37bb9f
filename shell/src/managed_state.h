#pragma once

#include <any>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace shell {

// Values registered once per type and reachable from commands and threads for the life of the
// program. Registering a type twice is a programming error and stops the program.
class ManagedState {
  public:
    template <class T>
    T& manage(std::shared_ptr<T> value) {
        const auto [slot, inserted] = m_values.emplace(std::type_index(typeid(T)), value);
        if (!inserted) {
            std::fprintf(stderr, "varnel-shell: estado do tipo %s já registrado\n",
                         typeid(T).name());
            std::abort();
        }
        return *value;
    }

    template <class T>
    std::shared_ptr<T> get() const {
        const auto found = m_values.find(std::type_index(typeid(T)));
        if (found == m_values.end()) {
            return nullptr;
        }
        return std::any_cast<std::shared_ptr<T>>(found->second);
    }

  private:
    std::map<std::type_index, std::any> m_values;
};

}  // namespace shell
