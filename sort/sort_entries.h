// SPDX-License-Identifier: MIT
// Sorting a store: its entries keyed and in their buckets, and each bucket sorted, on threads.
#pragma once

#include "store/entry_store.h"

namespace zumedo {

// Puts the entries of a store of the sort `context` in output order: the buckets in turn, each
// in order. Throws std::bad_alloc when memory runs out.
void sortEntries(const RunContext& context, EntryStore& store);

}  // namespace zumedo
