#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace brellum {
namespace {

constexpr char kLockName[] = "Check for Previous instance of Brellum";
constexpr int kRequestBudgetMs = 1000;  // a second start must be gone within about a second

QString FolderKey(const QString& data_dir) {
  const QByteArray digest =
      QCryptographicHash::hash(QDir::cleanPath(data_dir).toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(const QString& data_dir, const QString& runtime_dir, QObject* parent)
    : QObject(parent) {
  QString dir = runtime_dir;
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QString key = FolderKey(data_dir);
  lock_path_ = dir + '/' + kLockName + '-' + key + ".lock";
  server_name_ = dir + '/' + kRestoreMessage + '-' + key;
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  // The lock file goes with lock_.
}

SingleInstance::Role SingleInstance::Start() {
  QDir().mkpath(QFileInfo(lock_path_).absolutePath());
  lock_ = std::make_unique<QLockFile>(lock_path_);
  // Age alone never makes the lock stale: only a holder that is gone does.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      SendRestoreRequest();
      return Role::kSecond;
    }
    // The lock cannot be made at all (for example a read-only runtime
    // folder): run as the first copy rather than refuse to start.
    qWarning("Brellum: cannot create the instance lock %s", qPrintable(lock_path_));
  }
  AcceptConnections();
  return Role::kFirst;
}

void SingleInstance::AcceptConnections() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left here belongs to a copy that crashed.
  QLocalServer::removeServer(server_name_);
  if (!server_->listen(server_name_)) {
    qWarning("Brellum: cannot listen on %s: %s", qPrintable(server_name_),
             qPrintable(server_->errorString()));
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto read = [this, socket] {
        if (!socket->canReadLine()) return;
        const QByteArray line = socket->readLine().trimmed();
        if (line == kRestoreMessage && OnRestoreRequest) OnRestoreRequest();
        socket->disconnectFromServer();
      };
      connect(socket, &QLocalSocket::readyRead, this, read);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      read();  // the request may have arrived with the connection
    }
  });
}

bool SingleInstance::SendRestoreRequest() {
  // The first copy may be between taking the lock and listening: retry briefly.
  const QDeadlineTimer deadline(kRequestBudgetMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (socket.waitForConnected(int(qMin<qint64>(200, deadline.remainingTime())))) {
      socket.write(QByteArray(kRestoreMessage) + '\n');
      const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(50, deadline.remainingTime())));
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(50);
  }
  return false;
}

}  // namespace brellum
