#pragma once

// The cache scheme every resource family of a frame follows: each planned
// resource not yet in the frame's cache list is appended there and gets
// `retain` (with its resident position) when the surface holds it, else
// `upload`; each resident resource the frame does not use gets `evict`, or,
// for families with a retention, stays resident a while. Lookups scan
// linearly, or go through two open-addressing tables (position + 1 per slot,
// 0 empty, linear probing) that give exactly the linear results: the first
// equal entry in list order.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

// Slots of one table; the count is a power of two, more than twice the
// longest list it indexes, so probing always ends.
struct IndexTable {
  std::uint32_t* slots = nullptr;
  std::size_t slot_count = 0;

  void clear() const { std::memset(slots, 0, slot_count * sizeof *slots); }
};

// The first position of `list` equal to `identity` along its probe chain.
template <class T, class Equal>
std::optional<std::size_t> indexFind(const IndexTable& table, std::uint64_t hash, Equal&& equal_at) {
  const std::size_t mask = table.slot_count - 1;
  for (std::size_t slot = hash & mask, n = 0; n < table.slot_count; slot = (slot + 1) & mask, ++n) {
    const std::uint32_t held = table.slots[slot];
    if (held == 0) return std::nullopt;
    if (equal_at(static_cast<std::size_t>(held - 1))) return held - 1;
  }
  return std::nullopt;
}

// Records `position` in the first empty slot from the home slot upward; no
// equality check.
inline void indexInsert(const IndexTable& table, std::uint64_t hash, std::size_t position) {
  const std::size_t mask = table.slot_count - 1;
  std::size_t slot = hash & mask;
  for (std::size_t n = 0; n < table.slot_count && table.slots[slot] != 0; ++n) slot = (slot + 1) & mask;
  table.slots[slot] = static_cast<std::uint32_t>(position + 1);
}

// Home-slot hashes of the identities.
std::uint64_t identityHash(const PipelineIdentity& id);
std::uint64_t identityHash(const PathGeometryIdentity& id);
std::uint64_t identityHash(const ImageIdentity& id);
std::uint64_t identityHash(const LayerIdentity& id);
std::uint64_t identityHash(const ResourceIdentity& id);
std::uint64_t identityHash(const VisualEffectIdentity& id);
std::uint64_t identityHash(const GlyphKey& key);
std::uint64_t identityHash(const TextLayoutCacheIdentity& id);

// Keyed identities: equal when both keyed with equal keys, or both unkeyed
// with equal indexes.
inline bool keyedEqual(std::uint8_t a_keyed, std::uint64_t a_key, std::uint64_t a_index, std::uint8_t b_keyed,
                       std::uint64_t b_key, std::uint64_t b_index) {
  if (a_keyed != b_keyed) return false;
  return a_keyed ? a_key == b_key : a_index == b_index;
}

// A resident resource the frame does not use stays while it was last used at
// most `frames` frames ago (never with 0).
struct CacheRetention {
  std::uint64_t frames = 0;
};

// Two tables: resident entries, then the frame's cache entries.
struct CacheIndexTables {
  IndexTable resident;
  IndexTable entries;
};

// A lookup over one list for the length of one planning step: made on the
// stack beside the list it reads and never stored, so its slice and table
// pointer cannot outlive what they point at.
template <class Identity>
struct CacheLookup {
  std::span<const CacheEntry<Identity>> list;  // a stack-only lookup, never stored
  const IndexTable* table = nullptr;

  std::optional<std::size_t> find(const Identity& identity) const {
    return find(identity, table != nullptr ? identityHash(identity) : 0);
  }

  // The same with the identity's hash already taken (read only with a table).
  std::optional<std::size_t> find(const Identity& identity, std::uint64_t hash) const {
    if (table != nullptr) {
      return indexFind<Identity>(*table, hash, [&](std::size_t i) { return list[i].identity == identity; });
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].identity == identity) return i;
    }
    return std::nullopt;
  }
};

template <class Identity>
CacheAction<Identity> cacheAction(const Identity& identity, std::optional<std::uint64_t> current,
                                  std::optional<std::uint64_t> previous, CacheActionKind kind) {
  CacheAction<Identity> action;
  action.identity = identity;
  action.current = current.value_or(0);
  action.has_current = current.has_value();
  action.previous = previous.value_or(0);
  action.has_previous = previous.has_value();
  action.action = kind;
  return action;
}

// Runs the scheme for `plan_count` planned resources, `identity_at(i)`
// giving the identity of plan position i. Every overflow fails with `error`.
template <class Identity, std::size_t Entries, std::size_t Actions, class IdentityAt>
Status planCacheActions(std::size_t plan_count, IdentityAt&& identity_at,
                        std::type_identity_t<std::span<const CacheEntry<Identity>>> resident,
                        std::uint64_t frame_index, CacheLists<Identity, Entries, Actions>& out, Error error,
                        const CacheRetention* retention = nullptr, const CacheIndexTables* tables = nullptr) {
  out.entries.clear();
  out.actions.clear();
  if (tables != nullptr) {
    tables->resident.clear();
    tables->entries.clear();
    for (std::size_t i = 0; i < resident.size(); ++i) {
      indexInsert(tables->resident, identityHash(resident[i].identity), i);
    }
  }
  const CacheLookup<Identity> held{resident, tables ? &tables->resident : nullptr};
  // Each identity is hashed once (only when there are tables) for all its
  // lookups and its insertion.
  auto hash_of = [&](const Identity& identity) { return tables != nullptr ? identityHash(identity) : 0; };
  auto in_frame = [&](const Identity& identity, std::uint64_t hash) {
    return CacheLookup<Identity>{out.entries.span(), tables ? &tables->entries : nullptr}.find(identity, hash);
  };
  auto add_entry = [&](const CacheEntry<Identity>& entry, std::uint64_t hash) -> Status {
    TRY(out.entries.push(entry, error));
    if (tables != nullptr) indexInsert(tables->entries, hash, out.entries.size() - 1);
    return {};
  };
  for (std::size_t i = 0; i < plan_count; ++i) {
    const Identity identity = identity_at(i);
    const std::uint64_t hash = hash_of(identity);
    if (in_frame(identity, hash)) continue;
    const std::optional<std::size_t> previous = resident.empty() ? std::nullopt : held.find(identity, hash);
    TRY(add_entry({identity, frame_index}, hash));
    const CacheActionKind kind = previous ? CacheActionKind::retain : CacheActionKind::upload;
    TRY(out.actions.push(cacheAction<Identity>(identity, i, previous, kind), error));
  }
  for (std::size_t j = 0; j < resident.size(); ++j) {
    const CacheEntry<Identity>& entry = resident[j];
    const std::uint64_t hash = hash_of(entry.identity);
    if (in_frame(entry.identity, hash)) continue;
    const bool stays = retention != nullptr && retention->frames != 0 && !out.entries.full() &&
                       (entry.frame_index >= frame_index || frame_index - entry.frame_index <= retention->frames);
    if (stays) TRY(add_entry(entry, hash));
    const CacheActionKind kind = stays ? CacheActionKind::retain : CacheActionKind::evict;
    TRY(out.actions.push(cacheAction<Identity>(entry.identity, std::nullopt, j, kind), error));
  }
  return {};
}

}  // namespace teskar
