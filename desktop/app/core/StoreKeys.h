#pragma once

#include <QLatin1String>

#include <array>

namespace mireva::keys {

// Storage keys of the six persisted stores.
inline constexpr QLatin1String Settings("korvix-settings");
inline constexpr QLatin1String Todos("korvix-todo-storage");
inline constexpr QLatin1String Notes("korvix-note-storage");
inline constexpr QLatin1String Focus("korvix-focus-storage");
inline constexpr QLatin1String Auth("auth-storage");
inline constexpr QLatin1String App("korvix-app-storage");

inline constexpr std::array<QLatin1String, 6> Stores{Settings, Todos, Notes, Focus, Auth, App};

// The session token: bare text, no envelope, not a store.
inline constexpr QLatin1String AuthToken("auth_token");

} // namespace mireva::keys
