#pragma once
// What a walk or a batch hands its pages and progress to: the consumer of each
// page's items and the tallies that count them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "json/items.h"

namespace velmora::graph {

// Takes the items of one page, in order; the items live only during the call.
template <class T>
using PageConsumer = std::function<void(const json::Items<T>& items)>;

// Told the number of items of each page of a walk as the page is taken.
using PageTally = std::function<void(std::size_t items)>;

// Told, after each answered chunk of a batch, how many chunks are answered and
// how many there are in all.
using BatchTally = std::function<void(std::size_t answered, std::size_t chunks)>;

// Told, as a file goes up through an upload session, its name and how many of
// its bytes Graph has taken of how many in all (after each range, and at the end).
using UploadTally = std::function<void(const std::string& name, std::uint64_t done, std::uint64_t total)>;

}  // namespace velmora::graph
