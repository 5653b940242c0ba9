#pragma once
// Process-wide named values. Each instantiation has its own mutex and map;
// every operation holds the mutex for its whole duration.
//
//   global_storage<std::string, int>          "custom_core_count"
//   global_storage<std::string, std::string>  "image_logo"
//   global_storage<std::string, bool>         "in_remote_mode", ...

#include <map>
#include <mutex>

namespace vg {

template <class Key, class Value, class Map = std::map<Key, Value>>
class global_storage {
public:
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }

    static Map& data()
    {
        static Map map;
        return map;
    }

    static Value get(Key const& key, Value const& fallback)
    {
        std::lock_guard<std::mutex> guard(lock());
        auto const& map = data();
        auto it = map.find(key);
        return it == map.end() ? fallback : it->second;
    }

    static void set(Key const& key, Value const& value)
    {
        std::lock_guard<std::mutex> guard(lock());
        data()[key] = value;
    }

    static void insert(Key const& key, Value const& value)
    {
        std::lock_guard<std::mutex> guard(lock());
        data().emplace(key, value);
    }

    static void erase(Key const& key)
    {
        std::lock_guard<std::mutex> guard(lock());
        data().erase(key);
    }
};

}  // namespace vg
