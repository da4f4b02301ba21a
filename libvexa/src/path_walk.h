// Reaching the spool directory and the opt-in file without being led
// elsewhere. Their paths come from the configuration and may lie below a
// directory that every user can write in (/tmp), where anyone can plant a
// symbolic link or a directory of their own before root gets there.
//
// So a path is walked from "/" one component at a time, each directory held
// open while the next is looked up in it, with one rule for every step:
// - a directory on the way must not be writable by group or others unless it
//   is sticky (as /tmp is): in one that is, anyone could swap what comes
//   next;
// - a symbolic link on the way is followed only when it belongs to root or to
//   the caller (the effective user): nobody else can have put it there, since
//   the directory that holds it passed the rule above. Its target is walked
//   by the same rule. System links such as /var/run -> /run or the merged-/usr
//   links pass; a link that another user planted does not.
// The last component itself (the spool directory, the opt-in file) is never
// followed when it is a link; the callers check it with their own rules.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>

namespace vexa {

// A refusal in words, written by whoever refuses: "/tmp/x is a symbolic link
// that belongs to another user", or "it ..." for the last component. Empty
// until then, so that a caller can tell a refusal from the system's EPERM.
struct Refusal {
  char text[PATH_MAX + 64] = "";
};

// Fills why with "SUBJECT RULE" and returns -EPERM.
int refuse(Refusal* why, const char* subject, const char* rule);

// The rule for a directory, from its status: null when it is a directory
// that the rule allows, else the broken rule in words ("is not a
// directory", "is writable by others and not sticky").
const char* directory_rule(const struct stat& st);

// The rule texts that more than one caller says.
inline constexpr char rule_link[] = "is a symbolic link";
inline constexpr char rule_owner[] = "belongs to another user";

// What to do about a directory on the way that is missing.
enum class missing { fail, create };

// The directory that holds a path's last component, reached by the walk, and
// that component's name.
struct PathEnd {
  int dirfd;  // an O_PATH descriptor: for the *at calls, not for reading
  char name[NAME_MAX + 1];
};

// Walks to the directory that holds the last component of the absolute
// path. With missing::create, makes the directories that are missing on the
// way, mode 0755 exactly whatever the umask. 0 with end->dirfd open (the
// caller closes it); -EPERM with the reason in *why; -EINVAL for a path that
// is not absolute or whose last component is empty, "." or ".."; -ELOOP
// after 40 links; or the system's failure (-ENOENT, -ENOTDIR, -EACCES).
int walk_to_parent(const char* path, missing how, PathEnd* end, Refusal* why);

// Flushes the directory held by an O_PATH descriptor, so that an entry made
// or removed in it survives a crash. 0 or a negated errno value.
int sync_dir(int pathfd);

}  // namespace vexa
