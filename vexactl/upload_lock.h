// One upload at a time per spool. Two uploads that overlap would send the
// same records twice; the lock keeps them apart without giving other users a
// way to stop uploads.
//
// The lock is an open-file-description write lock on ".vexa-upload.lock" in
// the spool, a file that must belong to the spool directory's owner (root
// for the shared spool), mode 0600. A write lock needs the file open for
// writing, which only its owner can do: another user can neither take it
// nor hold it. A file of that name that someone else planted (in a shared
// spool anyone may create one) is removed and made anew. A user uploading
// their own records from root's shared spool cannot take root's lock and
// goes without it: an overlap with root's upload can then send some of that
// user's records twice, never lose one.
#pragma once

namespace vexa {

constexpr char upload_lock_name[] = ".vexa-upload.lock";

// Takes the lock of the spool at dirfd when the caller owns the spool,
// waiting while another upload holds it. A descriptor to keep open for as
// long as the lock is wanted, -1 when the caller does not own the spool (no
// lock taken), or a negated errno value.
int upload_lock(int dirfd);

}  // namespace vexa
