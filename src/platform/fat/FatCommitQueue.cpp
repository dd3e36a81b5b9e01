// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fat/FatCommitQueue.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace quillo::fat {

FatCommitQueue::~FatCommitQueue() {
  if (Flight.valid()) Flight.wait();
}

bool FatCommitQueue::Quarantined(uint32_t first, uint32_t count) const {
  uint64_t end = std::min<uint64_t>(uint64_t(first) + count, Quarantine.size());
  for (uint64_t cluster = first; cluster < end; ++cluster)
    if (Quarantine[cluster]) return true;
  return false;
}

bool FatCommitQueue::HeldByEarlierGroup(uint64_t offset) const {
  auto batch = Device.HeldIn(offset);
  return batch && *batch < Filling.Entries;
}

void FatCommitQueue::SwitchFatLink(uint32_t cluster, uint32_t value) {
  Table.Defer(cluster, value);
  Filling.Links.push_back({cluster, value});
}

void FatCommitQueue::SwitchEntry(uint64_t offset, const DirEntry& entry) {
  Device.Hold(offset, entry, Filling.Entries);
}

void FatCommitQueue::FollowEntry(uint64_t offset, const DirEntry& entry) {
  Device.Hold(offset, entry, FollowBatch(Filling));
}

void FatCommitQueue::Release(uint32_t cluster) {
  Table.Defer(cluster, kFatFree);
  Filling.Released.push_back(cluster);
  if (cluster >= Quarantine.size()) Quarantine.resize(size_t(cluster) + 1);
  Quarantine[cluster] = true;
}

void FatCommitQueue::Moved(uint64_t bytes) {
  BytesPending += bytes;
  ++MovesPending;
}

bool FatCommitQueue::StartFlush() {
  InFlight = true;
  if (Device.SyncsAlongside()) {
    try {
      Flight = std::async(std::launch::async, [this] { return Device.Sync(); });
      return true;
    } catch (const std::system_error&) {
      // No thread to spare: flush here.
    }
  }
  InlineFlight = Device.Sync();
  return InlineFlight;
}

bool FatCommitQueue::FinishFlush() {
  InFlight = false;
  if (Flight.valid()) return Flight.get();
  return InlineFlight;
}

bool FatCommitQueue::WriteLinks(Group& group) {
  // In the order the moves made them (a later switch of the same entry
  // wins).
  for (auto [cluster, value] : group.Links) Table.Stage(cluster, value);
  group.Links.clear();
  return Device.Release(group.Entries);
}

void FatCommitQueue::StageReleases(Group& group) {
  for (uint32_t cluster : group.Released) {
    Table.Stage(cluster, kFatFree);
    Quarantine[cluster] = false;
  }
  group.Released.clear();
}

bool FatCommitQueue::SettleFlight() {
  if (!InFlight) return true;
  if (!FinishFlush()) return false;
  StageReleases(Linked);
  if (!WriteLinks(Flushing)) return false;
  Linked = std::move(Flushing);
  Flushing = Group{};
  return true;
}

bool FatCommitQueue::Advance() {
  if (Device.HasHeld(FollowBatch(Filling))) return Commit();
  if (!SettleFlight()) return false;
  // This group's new chains, the previous group's links, the releases of
  // the one before.
  if (!Table.Flush(Device)) return false;
  Flushing = std::move(Filling);
  Filling = Group{};
  Filling.Entries = NextEntries;
  NextEntries += 2;
  BytesPending = 0;
  MovesPending = 0;
  return StartFlush();
}

bool FatCommitQueue::CatchUp() {
  if (!InFlight) return true;
  if (Flight.valid() && Flight.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return true;
  return SettleFlight();
}

bool FatCommitQueue::Commit() {
  if (!Pending()) return true;
  if (!SettleFlight()) return false;
  // 1. Data and new chains (and the previous group's links).
  if (!Table.Flush(Device) || !Device.Sync()) return false;
  StageReleases(Linked);
  Linked = Group{};
  // 2. and 3. The links.
  if (!WriteLinks(Filling) || !Table.Flush(Device) || !Device.Sync()) return false;
  // 4. Subdirectories name their moved parent only once it is in place.
  HoldingBlockDevice::Batch follow = FollowBatch(Filling);
  if (Device.HasHeld(follow) && (!Device.Release(follow) || !Device.Sync())) return false;
  // 5. The old clusters.
  StageReleases(Filling);
  Filling = Group{};
  Filling.Entries = NextEntries;
  NextEntries += 2;
  BytesPending = 0;
  MovesPending = 0;
  return Table.Flush(Device);
}

} // namespace quillo::fat
