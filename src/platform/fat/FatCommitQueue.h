// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <future>
#include <utility>
#include <vector>

#include "platform/fat/FatTable.h"
#include "platform/fat/HoldingBlockDevice.h"

namespace quillo::fat {

// How much moved work may wait for its commit; whichever is reached first.
struct CommitLimits {
  uint64_t Bytes = 64ull << 20;
  uint32_t Moves = 2048;
};

// Group commit of moves. Each move writes its data and its new chain
// entries (unreachable) at once, and hands its link switch and the release
// of its old clusters to the queue. A group of moves becomes durable in
// this order:
//   1. flush: the group's data and new chain entries are durable;
//   2. write the link switches (FAT entries and directory entries);
//   3. flush: the links are durable;
//   4. for a moved directory, the ".." entries of its subdirectories; flush;
//   5. write the releases of the old clusters (made durable by a later
//      flush, or the end of the session: until then they are lost clusters
//      at worst).
// Commit takes a group through all of it, waiting for each flush. Advance
// lets the disk work while the next group copies: it writes the previous
// group's links (its flush 1 has finished meanwhile), then starts a flush
// that is this group's 1, the previous group's 3 and the one before's 5,
// and returns while it runs. A group with ".." entries to follow is
// committed the waiting way.
// The clusters a pending move released stay out of reach of later moves
// until their release is written (Quarantined), since the file still points
// at them on disk.
class FatCommitQueue {
public:
  FatCommitQueue(HoldingBlockDevice& device, FatTable& table) : Device(device), Table(table) {}
  FatCommitQueue(const FatCommitQueue&) = delete;
  FatCommitQueue& operator=(const FatCommitQueue&) = delete;
  // Waits for a flush in flight; what it leaves pending is for Commit.
  ~FatCommitQueue();

  void SetLimits(const CommitLimits& limits) { Limits = limits; }

  // Whether any of clusters [first, first + count) was released by a move
  // whose release is not written yet.
  bool Quarantined(uint32_t first, uint32_t count) const;
  // Whether the directory entry at `offset` waits in a group handed to the
  // disk already: switching it again must wait for that group's commit.
  bool HeldByEarlierGroup(uint64_t offset) const;

  // The predecessor's FAT entry of a moved range.
  void SwitchFatLink(uint32_t cluster, uint32_t value);
  // The directory entry that holds a moved first cluster.
  void SwitchEntry(uint64_t offset, const DirEntry& entry);
  // The ".." entry of a subdirectory of a moved directory.
  void FollowEntry(uint64_t offset, const DirEntry& entry);
  void Release(uint32_t cluster);
  // One move handed over, with the bytes it copied.
  void Moved(uint64_t bytes);

  bool Pending() const {
    return InFlight || !Filling.Empty() || !Linked.Empty() || MovesPending != 0 || Device.HasHeld();
  }
  bool Due() const { return BytesPending >= Limits.Bytes || MovesPending >= Limits.Moves; }
  // Hands the moves since the last call to the disk and returns while their
  // flush runs; their links are written once it is done (CatchUp, or the
  // next call). False on a write or flush error.
  bool Advance();
  // Goes on from a flush that is done, without waiting for one that is not:
  // writes its group's links and lets the group before have its releases
  // (and so their clusters). False when that flush failed.
  bool CatchUp();
  // Makes every pending move durable. False on a write or flush error.
  bool Commit();

private:
  struct Group {
    std::vector<std::pair<uint32_t, uint32_t>> Links;
    std::vector<uint32_t> Released;
    // The batch of its held directory entries; the next one holds its ".."
    // entries.
    HoldingBlockDevice::Batch Entries = 0;
    bool Empty() const { return Links.empty() && Released.empty(); }
  };
  HoldingBlockDevice::Batch FollowBatch(const Group& group) const { return group.Entries + 1; }

  // Starts a flush of every completed write: on a thread of its own where
  // the device allows, else here and now (false when that failed).
  bool StartFlush();
  // Waits for the flush in flight. False when it failed.
  bool FinishFlush();
  // The flush in flight is done: the Flushing group's data is durable, and
  // so are the Linked group's links.
  bool SettleFlight();
  // Writes a group's links (its data is durable); Table.Flush sends the FAT
  // sectors.
  bool WriteLinks(Group& group);
  // Lets the disk have the group's releases (its links are durable).
  void StageReleases(Group& group);

  HoldingBlockDevice& Device;
  FatTable& Table;
  CommitLimits Limits;
  // Moves since the last Advance.
  Group Filling;
  // Handed to the disk: the flush in flight makes its data durable.
  Group Flushing;
  // Links written: the flush in flight makes them durable.
  Group Linked;
  HoldingBlockDevice::Batch NextEntries = 2;
  bool InFlight = false;
  std::future<bool> Flight; // valid when the flush runs on its own thread
  bool InlineFlight = false;
  // Indexed by cluster: released by a move whose release is not written.
  std::vector<bool> Quarantine;
  uint64_t BytesPending = 0;
  uint32_t MovesPending = 0;
};

} // namespace quillo::fat
