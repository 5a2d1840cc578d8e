// Reading the durability order from an operation log.
#include "tests/flush_order.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <set>
#include <sstream>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

using Operation = FaultFileServices::Operation;

bool isOwnName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return !name.isEmpty() && !name.startsWith(u'.');
}

QString folderOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).path()); }

// A file as the log shows it, from its open (or its first rename) to the end of the log.
struct File {
  QString path;        // its name now; empty while it has none
  bool dirty = false;  // written since its data was last flushed
};

class Reader {
 public:
  FlushOrder read(const std::vector<Operation>& log) {
    for (size_t i = 0; i < log.size(); ++i) step(i, log[i]);
    for (const QString& folder : unflushedFolders_) {
      breach(log.size(), u"the names given in "_s + folder + u" were not flushed before the end"_s);
    }
    return order_;
  }

 private:
  void step(size_t i, const Operation& op) {
    switch (op.call) {
      case FileCall::kOpen:
        // A file opened by its name is the one that stands under that name, if the log knows it.
        byNumber_[op.number] = byPath_.contains(op.path) ? byPath_[op.path] : add(op.path);
        break;
      case FileCall::kOpenUnnamed:
        byNumber_[op.number] = add({});
        break;
      case FileCall::kWrite:
      case FileCall::kTruncate:
      case FileCall::kMakeExecutable:
        changed(i, op);
        break;
      case FileCall::kCopy:
        if (op.kind == FileOp::kWrite) changed(i, op);
        break;
      case FileCall::kFlush:
        if (File* f = fileOf(op.number)) f->dirty = false;
        break;
      case FileCall::kFlushFileSystem:
        for (File& f : files_) f.dirty = false;
        unflushedFolders_.clear();
        break;
      case FileCall::kFlushFolder:
        unflushedFolders_.erase(QDir::cleanPath(op.path));
        break;
      case FileCall::kClose:
        byNumber_.erase(op.number);
        break;
      case FileCall::kNameUnnamed:
        if (byNumber_.contains(op.number)) named(i, op, byNumber_[op.number], op.path);
        break;
      case FileCall::kRename: {
        // A file the log never opened (an earlier run's, moved aside) has nothing unflushed.
        const size_t index = byPath_.contains(op.from) ? byPath_[op.from] : add(op.from);
        byPath_.erase(op.from);
        named(i, op, index, op.path);
        break;
      }
      case FileCall::kRemove:
        byPath_.erase(op.path);
        break;
      default:
        break;
    }
  }

  size_t add(const QString& path) {
    files_.push_back({path, false});
    if (!path.isEmpty()) byPath_[path] = files_.size() - 1;
    return files_.size() - 1;
  }

  File* fileOf(FileNumber number) {
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? nullptr : &files_[it->second];
  }

  void changed(size_t i, const Operation& op) {
    File* f = fileOf(op.number);
    if (!f) return;
    f->dirty = true;
    if (!f->path.isEmpty() && isOwnName(f->path)) {
      breach(i, u"written to under its own name "_s + f->path);
    }
  }

  void named(size_t i, const Operation& op, size_t index, const QString& path) {
    File& f = files_[index];
    f.path = path;
    byPath_[path] = index;
    unflushedFolders_.insert(folderOf(path));
    if (!isOwnName(path)) return;
    order_.named.append(path);
    if (f.dirty) {
      breach(i, QString::fromLatin1(fileCallName(op.call)) + u" gave "_s + path +
                    u" its name before its data was flushed"_s);
    }
  }

  void breach(size_t i, const QString& what) {
    order_.breaches.append(u"at "_s + QString::number(i) + u": "_s + what);
  }

  std::vector<File> files_;
  std::map<FileNumber, size_t> byNumber_;  // the open files
  std::map<QString, size_t> byPath_;       // the files with a name
  std::set<QString> unflushedFolders_;     // folders whose new names are not yet on the disk
  FlushOrder order_;
};

}  // namespace

FlushOrder checkFlushOrder(const std::vector<Operation>& log) { return Reader().read(log); }

std::string describeLog(const std::vector<Operation>& log) {
  std::ostringstream out;
  for (size_t i = 0; i < log.size(); ++i) {
    const Operation& op = log[i];
    out << i << ' ' << fileCallName(op.call);
    if (op.call == FileCall::kCopy) out << (op.kind == FileOp::kRead ? " from" : " to");
    if (op.number) out << " #" << op.number;
    if (!op.from.isEmpty()) out << ' ' << op.from.toStdString() << " ->";
    out << ' ' << op.path.toStdString() << '\n';
  }
  return out.str();
}

}  // namespace tesselon
