#include "path_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sysio.h"

namespace vexa {
namespace {

// As the kernel's own limit on links in one lookup.
constexpr int max_links = 40;
constexpr mode_t made_mode = 0755;

constexpr char rule_not_dir[] = "is not a directory";
constexpr char rule_writable[] = "is writable by others and not sticky";
constexpr char rule_foreign_link[] = "is a symbolic link that belongs to another user";

// Where the walk is: the directory held, the path it was reached by (for
// messages), and the components still to walk.
struct Walk {
  int fd = -1;
  char shown[PATH_MAX];
  size_t shown_length = 0;
  char rest[2 * PATH_MAX];
  size_t next = 0;  // in rest
  int links = 0;
};

// Opens name (never following it) with its status in *st: the descriptor
// or a negated errno value.
int open_path(int dirfd, const char* name, struct stat* st) {
  int fd;
  do {
    fd = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  if (fstat(fd, st) != 0) {
    int e = errno;
    close(fd);
    return -e;
  }
  return fd;
}

// shown for the messages: the path as walked, "/" for the root.
const char* shown_path(Walk& w) {
  return w.shown_length ? w.shown : "/";
}

void shown_up(Walk& w) {
  while (w.shown_length > 0 && w.shown[w.shown_length - 1] != '/') --w.shown_length;
  if (w.shown_length > 0) --w.shown_length;
  w.shown[w.shown_length] = '\0';
}

int shown_down(Walk& w, const char* name) {
  const size_t length = strlen(name);
  if (w.shown_length + 1 + length >= sizeof w.shown) return -ENAMETOOLONG;
  w.shown[w.shown_length++] = '/';
  memcpy(w.shown + w.shown_length, name, length + 1);
  w.shown_length += length;
  return 0;
}

// Takes fd as the directory held after checking it by the rule.
int enter(Walk& w, int fd, const struct stat& st, Refusal* why) {
  const char* broken = directory_rule(st);
  if (broken == rule_not_dir) {
    close(fd);
    return -ENOTDIR;
  }
  if (broken) {
    close(fd);
    return refuse(why, shown_path(w), broken);
  }
  if (w.fd >= 0) close(w.fd);
  w.fd = fd;
  return 0;
}

int enter_root(Walk& w, Refusal* why) {
  struct stat st;
  int fd = open_path(AT_FDCWD, "/", &st);
  if (fd < 0) return fd;
  w.shown_length = 0;
  w.shown[0] = '\0';
  return enter(w, fd, st, why);
}

// Puts the target of the link held by fd in front of what is left to walk.
int follow(Walk& w, int fd, const struct stat& st, Refusal* why) {
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return refuse(why, shown_path(w), rule_foreign_link);
  if (++w.links > max_links) return -ELOOP;
  char target[PATH_MAX];
  ssize_t n = readlinkat(fd, "", target, sizeof target);
  if (n < 0) return -errno;
  if (static_cast<size_t>(n) == sizeof target) return -ENAMETOOLONG;
  const size_t left = strlen(w.rest + w.next);
  if (static_cast<size_t>(n) + 1 + left >= sizeof w.rest) return -ENAMETOOLONG;
  memmove(w.rest + n + 1, w.rest + w.next, left + 1);
  memcpy(w.rest, target, static_cast<size_t>(n));
  w.rest[n] = '/';
  w.next = 0;
  // A relative target starts where the link is, an absolute one at the root.
  shown_up(w);
  return n > 0 && target[0] == '/' ? enter_root(w, why) : 0;
}

// Makes the missing directory name in the directory held, with exactly the
// mode asked whatever the umask. 0 also when someone else made it first:
// the walk checks what is there like anything else.
int make_dir(int dirfd, const char* name) {
  if (mkdirat(dirfd, name, made_mode) != 0) return errno == EEXIST ? 0 : -errno;
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = fchmod(fd, made_mode) == 0 ? 0 : -errno;
  close(fd);
  return r;
}

// One step: the next component of rest, from the directory held.
int step(Walk& w, const char* name, missing how, Refusal* why) {
  if (strcmp(name, ".") == 0) return 0;
  struct stat st;
  int fd = open_path(w.fd, name, &st);
  if (fd == -ENOENT && how == missing::create && strcmp(name, "..") != 0) {
    int r = make_dir(w.fd, name);
    fd = r < 0 ? r : open_path(w.fd, name, &st);
  }
  if (fd < 0) return fd;
  int r = strcmp(name, "..") == 0 ? (shown_up(w), 0) : shown_down(w, name);
  if (r == 0 && S_ISLNK(st.st_mode)) {
    r = follow(w, fd, st, why);
    close(fd);
    return r;
  }
  if (r < 0) {
    close(fd);
    return r;
  }
  return enter(w, fd, st, why);
}

// Walks every component of w.rest.
int walk_all(Walk& w, missing how, Refusal* why) {
  int r = enter_root(w, why);
  while (r == 0) {
    while (w.rest[w.next] == '/') ++w.next;
    if (!w.rest[w.next]) return 0;
    const char* start = w.rest + w.next;
    const size_t length = strcspn(start, "/");
    if (length > NAME_MAX) return -ENAMETOOLONG;
    char name[NAME_MAX + 1];
    memcpy(name, start, length);
    name[length] = '\0';
    w.next += length;
    r = step(w, name, how, why);
  }
  return r;
}

}  // namespace

int refuse(Refusal* why, const char* subject, const char* rule) {
  snprintf(why->text, sizeof why->text, "%s %s", subject, rule);
  return -EPERM;
}

const char* directory_rule(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return rule_not_dir;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return rule_writable;
  return nullptr;
}

int walk_to_parent(const char* path, missing how, PathEnd* end, Refusal* why) {
  end->dirfd = -1;
  if (!path || path[0] != '/') return -EINVAL;
  Walk w;
  size_t length = strnlen(path, sizeof w.rest);
  if (length == sizeof w.rest) return -ENAMETOOLONG;
  while (length > 1 && path[length - 1] == '/') --length;
  size_t start = length;
  while (start > 0 && path[start - 1] != '/') --start;
  const size_t name_length = length - start;
  if (name_length == 0 || name_length > NAME_MAX) return name_length ? -ENAMETOOLONG : -EINVAL;
  memcpy(end->name, path + start, name_length);
  end->name[name_length] = '\0';
  if (strcmp(end->name, ".") == 0 || strcmp(end->name, "..") == 0) return -EINVAL;
  memcpy(w.rest, path, start);
  w.rest[start] = '\0';

  int r = walk_all(w, how, why);
  if (r < 0) {
    if (w.fd >= 0) close(w.fd);
    return r;
  }
  end->dirfd = w.fd;
  return 0;
}

int sync_dir(int pathfd) {
  int fd = openat(pathfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = sync_fd(fd);
  close(fd);
  return r;
}

}  // namespace vexa
