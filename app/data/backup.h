#pragma once

#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

namespace brellum {

class ExtraSettings;

// Backups of a data folder. Each backup is a folder named by its date and
// time ("2026-12-13_181500") under the backup folder, holding a copy of the
// database file as of its last commit (made by the engine while the program
// may go on using the file) and of the settings files "brellum.ini" and
// "brellum-extras.ini". A backup is written under a temporary name and
// checked by the engine's check before it gets its name; only then are the
// oldest ones beyond the number to keep removed. A backup that fails leaves
// the older ones as they were.
class BackupFolder {
 public:
  // The extra settings' keys.
  static constexpr char kKeptKey[] = "BackupsKept";
  static constexpr char kFolderKey[] = "BackupFolder";
  static constexpr int kDefaultKept = 14;

  // `folder` empty: "backups" in the data folder.
  BackupFolder(const QString& data_dir, const QString& folder);
  // The folder and the number to keep as the settings give them.
  static BackupFolder FromSettings(const QString& data_dir, const ExtraSettings& settings);
  static int KeptFromSettings(const ExtraSettings& settings);

  QString Path() const { return folder_; }

  struct Entry {
    QString path;  // the backup's folder
    QDateTime taken;
  };
  // The finished backups, newest first.
  std::vector<Entry> List() const;

  // Takes a backup named after `now`; keep > 0 then removes all but the
  // newest `keep`. The backup's folder, or empty with a sentence for the
  // user in *error. An old backup that cannot be removed is told in *error
  // beside the new backup's folder.
  QString Take(const QDateTime& now, int keep, QString* error) const;

 private:
  QString data_dir_;
  QString folder_;
};

// Empty when the engine's check passes the database file, else its first
// finding.
QString CheckDatabaseCopy(const QString& file);

// The record counts of a backup's database (-1 each when it cannot be read).
struct BackupCounts {
  qint64 customers = -1;
  qint64 items = -1;
  qint64 invoices = -1;
};
BackupCounts CountRecords(const QString& backup_path);

// Puts a backup's database and "brellum.ini" in the data folder's place,
// after a backup of the current ones into `folders` (not rotated, so the
// backup being restored stays). The program's database must be closed.
// False with a sentence for the user; the current files then stay.
bool RestoreBackup(const QString& backup_path, const QString& data_dir, const BackupFolder& folders,
                   const QDateTime& now, QString* error);

// When backups are due: at the first start of each day, again at every start
// after one failed, and at exit after changes. The day of the last backup and
// a failure waiting for its retry live in the extra settings.
class BackupSchedule {
 public:
  static constexpr char kLastDayKey[] = "LastBackupDay";
  static constexpr char kPendingKey[] = "BackupPending";  // the failure, waiting for its retry

  BackupSchedule(const QString& data_dir, ExtraSettings& settings);

  bool DueAtStart(const QDate& today) const;
  // Whether a backup failed and waits for its retry.
  bool RetryDue() const;
  // Notes the database file's last commit; ChangedSinceNoted tells whether
  // a commit has changed the file since (the exit's backup is then due).
  void NoteDatabaseState();
  bool ChangedSinceNoted() const;
  // Takes the backup and records the outcome in the settings (saved). The
  // message says what happened, for the status panel; false: it failed.
  bool Run(const QDateTime& now, QString* message);

 private:
  QString data_dir_;
  ExtraSettings& settings_;
  quint32 noted_commit_ = 0;
};

}  // namespace brellum
