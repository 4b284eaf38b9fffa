#pragma once

#include <functional>
#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace brellum {

// Keeps one copy of Brellum running per user and data folder.
//
// The first copy holds a lock file in the user's runtime folder and listens on
// a local socket beside it. A later copy finds the lock taken, sends the
// running copy the restore request "PreviousBrellum" and steps aside; the
// running copy hears it once its event loop runs. A lock left behind by a copy
// that crashed is taken over, and so is its socket file.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { kFirst, kSecond };

  // `data_dir` should be canonical, so that every spelling of one folder
  // yields the same lock. `runtime_dir` empty: the user's runtime folder.
  explicit SingleInstance(const QString& data_dir, const QString& runtime_dir = {},
                          QObject* parent = nullptr);
  ~SingleInstance() override;

  // kFirst: this copy owns the data folder and answers later starts.
  // kSecond: another copy runs; it was asked to come to the front (within
  // about a second) and this copy should exit without touching anything.
  Role Start();

  // Runs in the first copy for each restore request of a later copy.
  std::function<void()> OnRestoreRequest;

  QString LockFilePath() const { return lock_path_; }
  QString ServerName() const { return server_name_; }

  // The restore request sent over the socket.
  static constexpr char kRestoreMessage[] = "PreviousBrellum";

 private:
  void AcceptConnections();
  bool SendRestoreRequest();

  QString lock_path_;
  QString server_name_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace brellum
