// One upload at a time per record. Two uploads that overlap would send the
// same records twice; what keeps them apart must give no other user a way
// to stop or hold up an upload.
//
// In a spool that only the caller can write in (a private spool), one lock
// for the whole spool does it: an open-file-description write lock on
// ".vexa-upload.lock", a file that must belong to the spool directory's
// owner, mode 0600. A write lock needs the file open for writing, which only
// its owner can do: nobody else can take it or hold it. A file of that name
// that someone else planted is removed and made anew. A second upload by
// the owner waits for the first.
//
// A shared spool (root's, mode 1777: anyone may add entries) holds the
// records of many users, and a user cannot take root's lock. There each
// upload, root's as well, claims every record it reads, before it puts the
// record in a batch, with a write lock of the same kind on the record file
// itself, taken without waiting (see record_open::claim in ctl_spool.h).
// Records are their owner's, mode 0600, so only the owner and root can open
// one for writing: no other user can claim a record or keep it claimed, and
// an owner who holds a claim on their own record only holds up that record.
// The opens never wait either: a lease that the owner holds on their record
// makes the open fail at once instead of hanging root's upload.
//   - A record that another upload has claimed is passed over: that upload
//     carries it. The upload says how many it left so (one line on standard
//     error) and does not count them as a failure: its status is 0 when all
//     it sent arrived, as the other upload's status tells about the rest.
//   - An upload removes a sent record while it still holds its claim, and
//     lets go of the claim only after the unlink. An upload that opened the
//     record before the unlink and gets the claim after it finds a link
//     count of 0 on the file it opened, and passes it over: it was sent.
//   - A claim ends with the descriptor that holds it, also when the upload
//     is killed: a killed upload leaves nothing behind that stops the next.
//   - A claim is held from the read to the removal, so a batch keeps one
//     descriptor open per record; the open-file limit is raised to allow a
//     full batch, or batches are made smaller when it cannot be.
// Root's uploads also take the spool lock, and so wait for each other.
// Nothing keeps root's upload of a user's private spool apart from that
// user's own upload of it, which takes the spool lock but claims nothing.
#pragma once

#include <stddef.h>

namespace vexa {

constexpr char upload_lock_name[] = ".vexa-upload.lock";

// Takes the lock of the spool at dirfd when the caller owns the spool,
// waiting while another upload holds it. A descriptor to keep open for as
// long as the lock is wanted, -1 when the caller does not own the spool (no
// lock taken), or a negated errno value.
int upload_lock(int dirfd);

// Whether an upload from the spool at dirfd claims each record: true for a
// spool that others may write in or that the caller does not own.
bool upload_claims_records(int dirfd);

// How many records a batch can hold claimed, at most wanted: the open-file
// limit is raised towards what wanted records need, as far as the hard
// limit allows.
size_t claims_possible(size_t wanted);

}  // namespace vexa
