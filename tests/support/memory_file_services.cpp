// The in-memory file services of the fuzz targets and the file services' contract tests.
#include "tests/support/memory_file_services.h"

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"
#include "platform/wildcard.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The highest number a file can be opened under, 1048576. open() and openUnnamed() refuse numbers
// outside 1 to this, and freeNumber() throws rather than return one beyond it.
constexpr FileNumber kHighestNumber = 1 << 20;
constexpr int kMostLinks = 40;  // as the kernel's limit on links followed in one lookup

// Expects a normalised path: "/a/b" gives "/a", while "/a" and "/" both give "/". Since the root
// is its own parent, a recursion over parents has to test for the root itself, as putFolder()
// does.
QString parentOf(const QString& path) {
  qsizetype at = path.lastIndexOf(u'/');
  return at <= 0 ? u"/"_s : path.left(at);
}

// The root is a special case because "/" + "/" + name would give "//name", which matches no key in
// nodes_.
QString child(const QString& folder, const QString& name) {
  return folder == u"/"_s ? u"/"_s + name : folder + u'/' + name;
}

[[noreturn]] void fail(const char* operation, const QString& path, int err) {
  throw failureFromErrno(QString::fromLatin1(operation), path, err);
}

}  // namespace

// The root must be there from the start: requireParent() looks it up for every name directly below
// it, and putFolder() ends its recursion on it.
MemoryFileServices::MemoryFileServices() { nodes_[u"/"_s] = Node{Kind::kFolder, nullptr, {}}; }

QString MemoryFileServices::normalised(const QString& path) {
  // Most paths are normal already; taking them apart costs more than the rest of a lookup.
  if (path.startsWith(u'/') && !path.contains(u"//") && !path.contains(u"/./") &&
      !path.contains(u"/../") && (path.size() == 1 || !path.endsWith(u'/')) &&
      !path.endsWith(u"/.") && !path.endsWith(u"/..")) {
    return path;
  }
  // Builds the path from its components, so "/a/./b/../c" becomes "/a/c" and a relative "a/b"
  // becomes "/a/b". An empty path comes out as "/".
  QStringList parts;
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    if (part == u"."_s) continue;
    if (part == u".."_s) {
      // At the root ".." has nothing to remove and is dropped, so "/../a" is "/a". Links are not
      // consulted here: "/l/../x" is "/x" even where "/l" is a link into another folder.
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return u"/"_s + parts.join(u'/');
}

// Walks the path from the root one component at a time. On meeting a link it puts the target in
// place of the part walked so far, keeps the rest and starts again from the root, since the target
// may itself lead through links. Components that don't exist are kept as they are, so a result may
// name nothing; callers check it with node().
QString MemoryFileServices::resolve(const QString& path, bool followLast,
                                    const char* operation) const {
  QString pending = normalised(path);
  if (!anyLinks_) return pending;  // nothing to follow
  for (int links = 0;; ++links) {
    // Counts the restarts, one for each link followed: 40 are allowed, and a path that needs a
    // 41st fails. This is what ends a loop such as two links that name each other.
    if (links > kMostLinks) fail(operation, path, ELOOP);
    QStringList parts = pending.split(u'/', Qt::SkipEmptyParts);
    QString at = u"/"_s;
    bool restarted = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      QString next = child(at, parts[i]);
      const Node* n = node(next);
      bool last = i + 1 == parts.size();
      // A link in the middle is followed whatever `followLast` says, because something has to be
      // looked up below it. Only a link in the last place can be returned unfollowed, for callers
      // that act on the link itself.
      if (n && n->kind == Kind::kLink && (!last || followLast)) {
        // A relative target counts from the folder that holds the link. For "/a/l/x" with "/a/l"
        // pointing to "d", `at` is "/a", the base "/a/d" and the new path "/a/d/x". A ".." in the
        // target is taken out by normalised() afterwards.
        QString base = n->target.startsWith(u'/') ? n->target : child(at, n->target);
        QStringList rest = parts.mid(i + 1);
        pending = normalised(rest.isEmpty() ? base : base + u'/' + rest.join(u'/'));
        restarted = true;
        break;
      }
      if (!last && n && n->kind == Kind::kFile) fail(operation, path, ENOTDIR);
      at = next;
    }
    if (!restarted) return at;
  }
}

// Takes a path that is already normalised, and follows no links: it is a plain lookup of the key.
// The pointer is into nodes_, so it must not be used once that node is erased.
const MemoryFileServices::Node* MemoryFileServices::node(const QString& resolved) const {
  auto it = nodes_.find(resolved);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Takes both forms of the path: `resolved` to find the parent, and `path`, as the caller gave it,
// for the failure. Callers run it before they add to nodes_, so a refusal leaves the tree
// unchanged.
void MemoryFileServices::requireParent(const QString& resolved, const QString& path,
                                       const char* operation) const {
  const Node* parent = node(resolve(parentOf(resolved), true, operation));
  if (!parent) fail(operation, path, ENOENT);
  if (parent->kind != Kind::kFolder) fail(operation, path, ENOTDIR);
}

MemoryFileServices::Handle& MemoryFileServices::handle(FileNumber number) {
  auto it = open_.find(number);
  if (it == open_.end()) {
    throw RuntimeFailure(u"file"_s, {}, FailureKind::kNotOpen);
  }
  return it->second;
}

// Creates parents first by calling itself up to the root. A folder that exists is kept with what
// it holds; a file or link at the path is replaced by an empty folder.
void MemoryFileServices::putFolder(const QString& path) {
  QString p = normalised(path);
  if (p != u"/"_s) putFolder(parentOf(p));
  if (const Node* n = node(p); n && n->kind == Kind::kFolder) return;
  nodes_[p] = Node{Kind::kFolder, nullptr, {}};
}

void MemoryFileServices::putFile(const QString& path, const QByteArray& bytes) {
  QString p = normalised(path);
  putFolder(parentOf(p));
  nodes_[p] = Node{Kind::kFile, std::make_shared<Data>(Data{bytes, false}), {}};
}

void MemoryFileServices::putLink(const QString& path, const QString& target) {
  QString p = normalised(path);
  putFolder(parentOf(p));
  nodes_[p] = Node{Kind::kLink, nullptr, target};
  // Never set back, even when the last link is removed. That costs resolve() its shortcut but
  // can't give a wrong answer.
  anyLinks_ = true;
}

// Permissions and the count of changes are not carried into Entry, so two trees that differ only
// in those compare equal. The bytes are a snapshot: QByteArray copies on write, so later writes to
// the files don't alter the result.
std::map<QString, MemoryFileServices::Entry> MemoryFileServices::entries() const {
  std::map<QString, Entry> all;
  for (const auto& [path, n] : nodes_) {
    Entry e;
    e.kind = n.kind;
    if (n.data) {
      e.bytes = n.data->bytes;
      e.executable = n.data->executable;
    }
    e.target = n.target;
    all[path] = e;
  }
  return all;
}

// A loop of links or a file in the middle of the path makes resolve() throw; both count here as no
// such file.
std::optional<QByteArray> MemoryFileServices::contents(const QString& path) const {
  try {
    const Node* n = node(resolve(path, true, "read"));
    if (!n || n->kind != Kind::kFile) return std::nullopt;
    return n->data->bytes;
  } catch (const RuntimeFailure&) {
    return std::nullopt;
  }
}

FileNumber MemoryFileServices::freeNumber() {
  // The first gap in the open numbers, which are kept in order.
  FileNumber n = 1;
  // With 1, 2 and 4 open, n goes to 3 and the loop stops at 4, so 3 is returned; with none open it
  // is 1. The number isn't reserved: until it is opened, another call returns the same one.
  for (const auto& [number, handle] : open_) {
    if (number != n) break;
    ++n;
  }
  if (n <= kHighestNumber) return n;
  throw RuntimeFailure(u"freeNumber"_s, {}, FailureKind::kTooManyOpen);
}

void MemoryFileServices::open(FileNumber number, const std::string& pathText, OpenMode mode) {
  const QString path = QString::fromStdString(pathText);
  if (number < 1 || number > kHighestNumber || open_.contains(number)) {
    throw RuntimeFailure(u"open"_s, path, FailureKind::kNumberInUse);
  }
  // Reading modes follow a link at the end of the path. The others don't, so that the link itself
  // is found below and refused, not its target opened.
  bool reading = mode == OpenMode::kBinaryRead || mode == OpenMode::kInput;
  QString p = resolve(path, reading, "open");
  Node* n = nodes_.contains(p) ? &nodes_[p] : nullptr;
  // Comes before the checks for links and folders, so kBinaryNew reports EEXIST for whatever
  // stands under the name.
  if (n && mode == OpenMode::kBinaryNew) fail("open", path, EEXIST);
  if (n && n->kind == Kind::kLink) {
    throw RuntimeFailure(u"open"_s, path, FailureKind::kLinkedName);
  }
  if (n && n->kind == Kind::kFolder) fail("open", path, EISDIR);
  if (!n) {
    if (reading) fail("open", path, ENOENT);
    requireParent(p, path, "open");
    n = &nodes_[p];
    *n = Node{Kind::kFile, std::make_shared<Data>(Data{{}, false, 0600}), {}};
  }
  // The bytes are cleared in the shared Data, so handles already open on this file see it empty
  // too. The other writing modes keep the bytes; each mode starts at position 0.
  if (mode == OpenMode::kOutput) {
    n->data->bytes.clear();
    ++n->data->changes;
  }
  open_[number] = Handle{n->data, path, 0, !reading};
}

bool MemoryFileServices::openUnnamed(FileNumber number, const std::string& intendedPathText) {
  const QString intendedPath = QString::fromStdString(intendedPathText);
  if (number < 1 || number > kHighestNumber || open_.contains(number)) {
    throw RuntimeFailure(u"open"_s, intendedPath, FailureKind::kNumberInUse);
  }
  // Nothing is added to the tree, but the folder is checked now, so that a missing one is reported
  // on opening and not first in nameUnnamed().
  QString p = resolve(intendedPath, false, "open");
  requireParent(p, intendedPath, "open");
  // A file in no folder: only its handle holds its bytes until it is named.
  open_[number] = Handle{std::make_shared<Data>(Data{{}, false, 0600}), intendedPath, 0, true};
  return true;
}

void MemoryFileServices::nameUnnamed(FileNumber number, const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  Handle& h = handle(number);
  QString p = resolve(path, false, "link");
  if (node(p)) fail("link", path, EEXIST);
  requireParent(p, path, "link");
  // The node shares the handle's Data, so what was written before shows under the name at once,
  // and so does what the handle writes later.
  nodes_[p] = Node{Kind::kFile, h.data, {}};
}

std::int64_t MemoryFileServices::readAt(const Handle& h, std::int64_t offset, char* data,
                                        std::int64_t size) {
  if (offset < 0) fail("read", h.path, EINVAL);
  // What is left after `offset`, at most `size`: of 10 bytes, 5 wanted from offset 8 give 2. From
  // offset 12 the difference is -2, which max() turns into 0, so reading past the end is not a
  // failure here; the public read methods make it one.
  std::int64_t got = std::min(size, std::max<std::int64_t>(0, h.data->bytes.size() - offset));
  if (got > 0) std::copy_n(h.data->bytes.constData() + offset, got, data);
  return got;
}

void MemoryFileServices::writeAt(Handle& h, std::int64_t offset, const char* data,
                                 std::int64_t size) {
  if (!h.writable) fail("write", h.path, EBADF);
  if (offset < 0) fail("write", h.path, EINVAL);
  QByteArray& bytes = h.data->bytes;
  // A write beyond the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make it
  // 7 long, with bytes 3 and 4 zero.
  if (offset + size > bytes.size()) bytes.resize(offset + size, '\0');
  if (size > 0) std::copy_n(data, size, bytes.data() + offset);
  ++h.data->changes;
}

void MemoryFileServices::read(FileNumber number, char* data, std::int64_t size) {
  Handle& h = handle(number);
  std::int64_t got = readAt(h, h.position, data, size);
  // Moves on even when the file ends early: the bytes that were there have reached `data`, and the
  // position stands after them when the failure is thrown.
  h.position += got;
  if (got < size) {
    throw RuntimeFailure(u"read"_s, h.path, FailureKind::kEndedEarly);
  }
}

void MemoryFileServices::readAt(FileNumber number, std::int64_t offset, char* data,
                                std::int64_t size) {
  Handle& h = handle(number);
  if (readAt(h, offset, data, size) < size) {
    throw RuntimeFailure(u"read"_s, h.path, FailureKind::kEndedEarly);
  }
}

void MemoryFileServices::write(FileNumber number, const char* data, std::int64_t size) {
  Handle& h = handle(number);
  writeAt(h, h.position, data, size);
  h.position += size;
}

void MemoryFileServices::seek(FileNumber number, std::int64_t offset) {
  Handle& h = handle(number);
  if (offset < 0) fail("seek", h.path, EINVAL);
  h.position = offset;
}

void MemoryFileServices::copy(FileNumber from, FileNumber to, std::int64_t size) {
  Handle& in = handle(from);
  // Looked up only for its check: a destination that isn't open must fail before the source's
  // position moves.
  handle(to);
  // The bytes go through a buffer of their own because both numbers may be open on the same file,
  // whose array can be reallocated when the write makes it grow.
  QByteArray chunk(std::max<std::int64_t>(0, size), Qt::Uninitialized);
  chunk.resize(readAt(in, in.position, chunk.data(), size));
  in.position += chunk.size();
  write(to, chunk.constData(), chunk.size());
  // Tested after the write, so when the source ends early the destination still receives the bytes
  // there were.
  if (chunk.size() < size) {
    throw RuntimeFailure(u"read"_s, in.path, FailureKind::kEndedEarly);
  }
}

void MemoryFileServices::copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to,
                                std::int64_t toOffset, std::int64_t size) {
  Handle& in = handle(from);
  Handle& out = handle(to);
  QByteArray chunk(std::max<std::int64_t>(0, size), Qt::Uninitialized);
  chunk.resize(readAt(in, fromOffset, chunk.data(), size));
  writeAt(out, toOffset, chunk.constData(), chunk.size());
  if (chunk.size() < size) {
    throw RuntimeFailure(u"read"_s, in.path, FailureKind::kEndedEarly);
  }
}

void MemoryFileServices::truncate(FileNumber number, std::int64_t size) {
  Handle& h = handle(number);
  if (!h.writable) fail("truncate", h.path, EBADF);
  if (size < 0) fail("truncate", h.path, EINVAL);
  // Also lengthens a file, with zeros. The handle's position stays where it was, even if that is
  // now beyond the end.
  h.data->bytes.resize(size, '\0');
  ++h.data->changes;
}

void MemoryFileServices::makeExecutable(FileNumber number) {
  Data& data = *handle(number).data;
  // Whoever may read it may run it, as far as the mask allows, as on the system.
  const int readers = data.permissions & 0444;
  // Shifting by 2 turns each read bit into the execute bit of the same class. With the mask 022,
  // 0644 gives 0111 and so 0755, while a file made by open() with 0600 becomes 0700.
  data.permissions |= (readers >> 2) & ~creationMask_;
  data.executable = true;
}

int MemoryFileServices::permissionsOf(FileNumber number) {
  return handle(number).data->permissions;
}

void MemoryFileServices::setPermissions(FileNumber number, int permissions) {
  // Keeps the nine permission bits less those in the mask: with 022, 0666 is stored as 0644. The
  // bits are only recorded; open() doesn't consult them.
  handle(number).data->permissions = permissions & 0777 & ~creationMask_;
}

std::string MemoryFileServices::contentVersion(FileNumber number) {
  return std::to_string(handle(number).data->changes);
}

std::int64_t MemoryFileServices::length(FileNumber number) {
  return handle(number).data->bytes.size();
}

std::int64_t MemoryFileServices::lengthOf(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  const Node* n = node(resolve(path, true, "length"));
  if (!n) fail("length", path, ENOENT);
  if (n->kind == Kind::kFolder) fail("length", path, EISDIR);
  return n->data->bytes.size();
}

// Doesn't follow a link at the end, so a dead link exists here while isFile() and isFolder() say
// false for it.
bool MemoryFileServices::exists(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  try {
    return node(resolve(path, false, "exists")) != nullptr;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

bool MemoryFileServices::isFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  try {
    const Node* n = node(resolve(path, true, "isFolder"));
    return n && n->kind == Kind::kFolder;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

bool MemoryFileServices::isFile(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  try {
    const Node* n = node(resolve(path, true, "isFile"));
    return n && n->kind == Kind::kFile;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

bool MemoryFileServices::isLink(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  try {
    const Node* n = node(resolve(path, false, "isLink"));
    return n && n->kind == Kind::kLink;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

bool MemoryFileServices::sameFile(const std::string& aText, const std::string& bText) {
  const QString a = QString::fromStdString(aText);
  const QString b = QString::fromStdString(bText);
  try {
    QString ra = resolve(a, true, "sameFile"), rb = resolve(b, true, "sameFile");
    const Node* na = node(ra);
    const Node* nb = node(rb);
    if (!na || !nb) return false;
    // Files are the same when they share one Data, whatever their paths. Folders have no Data, so
    // their resolved paths are compared.
    return na->kind == Kind::kFile ? na->data == nb->data : ra == rb;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

std::vector<std::string> MemoryFileServices::find(const std::string& folder,
                                                  const std::string& pattern, Listing what) {
  std::vector<std::string> names;
  for (const QString& name :
       findNames(QString::fromStdString(folder), QString::fromStdString(pattern), what)) {
    names.push_back(name.toStdString());
  }
  return names;
}

QStringList MemoryFileServices::findNames(const QString& folder, const QString& pattern,
                                          Listing what) {
  QStringList names;
  QString f = resolve(folder.isEmpty() ? u"/"_s : folder, true, "find");
  const Node* n = node(f);
  // A missing folder, or a file in its place, gives an empty list; a loop of links on the way to
  // it still throws.
  if (!n || n->kind != Kind::kFolder) return names;
  QString prefix = f == u"/"_s ? f : f + u'/';
  // The map is sorted, so all that lies below the folder stands together from `prefix` on, and the
  // names come out in the map's order. The slash at the end of the prefix keeps "/ab" out of a
  // listing of "/a".
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.startsWith(prefix);
       ++it) {
    QString name = it->first.mid(prefix.size());
    // Leaves out the root, whose own key equals the prefix, and whatever lies deeper than one
    // level.
    if (name.isEmpty() || name.contains(u'/')) continue;
    // kHiddenFiles lists only names that begin with a dot, the other listings only names that
    // don't.
    if (name.startsWith(u'.') != (what == Listing::kHiddenFiles)) continue;
    if (!wildcardMatch(pattern, name)) continue;
    const Node* target = nullptr;
    try {
      // A link is listed under its own name but judged by the kind of its target. One in a loop
      // throws and is then skipped like a dead one.
      target = node(resolve(it->first, true, "find"));
    } catch (const RuntimeFailure&) {
    }
    if (!target) continue;  // a dead link
    if (target->kind == Kind::kFile ||
        (what == Listing::kFilesAndFolders && target->kind == Kind::kFolder)) {
      names.append(name);
    }
  }
  return names;
}

void MemoryFileServices::createFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  QString p = resolve(path, false, "createFolder");
  if (node(p)) fail("createFolder", path, EEXIST);
  requireParent(p, path, "createFolder");
  nodes_[p] = Node{Kind::kFolder, nullptr, {}};
}

// Removes a link itself, never its target. Handles open on a removed file go on working, as they
// share its Data.
void MemoryFileServices::remove(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  QString p = resolve(path, false, "remove");
  const Node* n = node(p);
  if (!n) fail("remove", path, ENOENT);
  if (n->kind == Kind::kFolder) fail("remove", path, EISDIR);
  nodes_.erase(p);
}

void MemoryFileServices::removeFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  QString p = resolve(path, false, "removeFolder");
  const Node* n = node(p);
  if (!n) fail("removeFolder", path, ENOENT);
  if (n->kind != Kind::kFolder) fail("removeFolder", path, ENOTDIR);
  // Searches from p + '/' and not from the key after p, because other names can sort between them:
  // "/a-b" comes after "/a" but before "/a/c".
  auto below = nodes_.lower_bound(p + u'/');
  if (below != nodes_.end() && below->first.startsWith(p + u'/'))
    fail("removeFolder", path, ENOTEMPTY);
  nodes_.erase(p);
}

void MemoryFileServices::rename(const std::string& fromText, const std::string& toText) {
  const QString from = QString::fromStdString(fromText);
  const QString to = QString::fromStdString(toText);
  QString src = resolve(from, false, "rename"), dst = resolve(to, false, "rename");
  if (!node(src)) fail("rename", from, ENOENT);
  if (node(dst)) fail("rename", to, EEXIST);
  requireParent(dst, to, "rename");
  // A folder can't move into itself: "/a" to "/a/b" is refused. This is the last check, and
  // nothing has been changed before it, so a failed rename leaves the tree as it was.
  if (src == u"/"_s || dst.startsWith(src + u'/')) fail("rename", to, EINVAL);
  // A folder takes everything below it along.
  std::map<QString, Node> moved;
  moved[dst] = std::move(nodes_[src]);
  nodes_.erase(src);
  QString below = src + u'/';
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.startsWith(below);) {
    // The part cut off keeps its leading slash: moving "/a" to "/b" turns "/a/c" into "/b" + "/c".
    // The nodes are gathered in a map of their own so that the loop doesn't add to nodes_ while
    // walking it.
    moved[dst + it->first.mid(src.size())] = std::move(it->second);
    it = nodes_.erase(it);
  }
  nodes_.merge(moved);
}

}  // namespace tesselon
