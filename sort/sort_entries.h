// SPDX-License-Identifier: MIT
// Sorting a store: its entries keyed and in their buckets, and each bucket sorted, on threads.
#pragma once

#include "store/entry_store.h"

namespace zumedo {

// Puts the entries in output order: the buckets in turn, each in order. Throws std::bad_alloc
// when memory runs out.
void sortEntries(EntryStore& store);

}  // namespace zumedo
