/*
 * Takes, lists, checks, counts and restores backups of a data folder, and decides when they are
 * due. Take checks the source, clears leftover ".partial" folders and picks a name unused in the
 * backup folder. It has the engine copy the database into "name.partial", copies the settings
 * files and runs the frimtable check. Only then does it rename the folder and rotate old backups
 * through List. RestoreBackup checks a backup, backs up the current files with Take without
 * rotation, then copies over them. BackupSchedule keeps its state in ExtraSettings plus a commit
 * counter noted in memory.
 */
#include "app/data/backup.h"

#include <exception>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "app/data/bound_query.h"
#include "app/data/business_database.h"
#include "app/settings/extra_settings.h"
#include "app/settings/settings.h"
#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/storage/container_backup.h"
#include "engine/storage/rollback_journal.h"
#include "tools/frimtable_commands.h"

namespace brellum {
namespace {

// Names in this format sort by text in time order, so a reversed name sort lists the newest first;
// 18:15:00 gives "..._181500".
constexpr char kNameFormat[] = "yyyy-MM-dd_HHmmss";
constexpr char kPartial[] = ".partial";

// A finished backup's folder name: its date and time, and a number when two
// were taken in one second.
const QRegularExpression& BackupName() {
  // Group 1 is the time stamp that List parses; the optional "-n" comes from several backups in
  // one second. The anchors keep ".partial" folders out.
  static const QRegularExpression name(R"(^(\d{4}-\d{2}-\d{2}_\d{6})(-\d+)?$)");
  return name;
}

QString DatabasePath(const QString& folder) { return QDir(folder).filePath(BusinessDatabase::kFileName); }

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// A file's bytes in place of another's in one step.
bool CopyFileAtomically(const QString& from, const QString& to) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) return false;
  QSaveFile target(to);
  // QSaveFile writes to a temporary file and `commit` puts it in place, so the target holds either
  // its old or the new bytes; a short write is cancelled.
  if (!target.open(QIODevice::WriteOnly)) return false;
  if (target.write(source.readAll()) != source.size()) {
    target.cancelWriting();
    return false;
  }
  return target.commit();
}

}  // namespace

BackupFolder::BackupFolder(const QString& data_dir, const QString& folder)
    : data_dir_(data_dir), folder_(folder.trimmed().isEmpty() ? QDir(data_dir).filePath("backups") : folder.trimmed()) {}

BackupFolder BackupFolder::FromSettings(const QString& data_dir, const ExtraSettings& settings) {
  return BackupFolder(data_dir, settings.Value(QString::fromLatin1(kFolderKey)));
}

int BackupFolder::KeptFromSettings(const ExtraSettings& settings) {
  const int kept = settings.IntValue(QString::fromLatin1(kKeptKey), kDefaultKept);
  // Zero or a negative value falls back to the default, so settings never switch rotation off.
  return kept > 0 ? kept : kDefaultKept;
}

std::vector<BackupFolder::Entry> BackupFolder::List() const {
  std::vector<Entry> entries;
  const QDir dir(folder_);
  QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = BackupName().match(name);
    if (!match.hasMatch()) continue;
    const QDateTime taken = QDateTime::fromString(match.captured(1), kNameFormat);
    // A name that matches the pattern but is no real time, such as hour 99, is skipped.
    if (taken.isValid()) entries.push_back({dir.filePath(name), taken});
  }
  return entries;
}

QString BackupFolder::Take(const QDateTime& now, int keep, QString* error) const {
  const QString database = DatabasePath(data_dir_);
  if (!QFileInfo(database).isFile()) {
    *error = QString("There is no database file \"%1\" to back up.").arg(Native(database));
    return {};
  }
  QDir dir(folder_);
  if (!dir.mkpath(".")) {
    *error = QString("The backup folder \"%1\" cannot be made.").arg(Native(folder_));
    return {};
  }
  // What a backup cut short left behind.
  for (const QString& name : dir.entryList({QString("*") + kPartial}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Only ".partial" folders whose stem is a backup name are removed; other folders ending that
    // way stay.
    if (BackupName().match(name.chopped(int(strlen(kPartial)))).hasMatch()) QDir(dir.filePath(name)).removeRecursively();
  }
  QString name = now.toString(kNameFormat);
  // Same-second backups get "name", then "name-2", "name-3" and so on, the first that does not
  // exist.
  for (int n = 2; dir.exists(name); ++n) name = now.toString(kNameFormat) + QString("-%1").arg(n);
  const QString partial = dir.filePath(name + kPartial);
  const QString final_path = dir.filePath(name);
  // Each failure after this point removes the partial folder, so nothing half made stays and the
  // older backups are untouched.
  auto fail = [&](const QString& text) {
    QDir(partial).removeRecursively();
    *error = text;
    return QString();
  };
  if (!dir.mkpath(partial)) return fail(QString("The backup folder \"%1\" cannot be written.").arg(Native(folder_)));
  try {
    frim::BackupContainer(database.toStdString(), DatabasePath(partial).toStdString());
  } catch (const std::exception& e) {
    return fail(QString("The database could not be backed up to \"%1\": %2").arg(Native(folder_), QString::fromUtf8(e.what())));
  }
  for (const QString& settings : {Settings::FileName(data_dir_), ExtraSettings::FileName(data_dir_)}) {
    if (!QFileInfo::exists(settings)) continue;
    if (!CopyFileAtomically(settings, QDir(partial).filePath(QFileInfo(settings).fileName()))) {
      return fail(QString("The settings file \"%1\" could not be backed up to \"%2\".").arg(Native(settings), Native(folder_)));
    }
  }
  // The check runs before the rename, so an unchecked copy never carries a backup name and
  // rotation never runs after a bad copy.
  if (const QString problem = CheckDatabaseCopy(DatabasePath(partial)); !problem.isEmpty()) {
    return fail(QString("The backup copy of the database failed its check (%1); the older backups were kept.").arg(problem));
  }
  if (!dir.rename(partial, final_path)) {
    return fail(QString("The backup folder \"%1\" could not be named.").arg(Native(final_path)));
  }
  if (keep > 0) {
    const std::vector<Entry> entries = List();
    // Entries are newest first, so those from index `keep` on are the oldest: with four backups
    // and keep 2, entries 2 and 3 go. A failed removal sets *error, yet the new path is still
    // returned.
    for (size_t i = static_cast<size_t>(keep); i < entries.size(); ++i) {
      if (!QDir(entries[i].path).removeRecursively()) {
        *error = QString("The old backup \"%1\" could not be removed.").arg(Native(entries[i].path));
      }
    }
  }
  return final_path;
}

QString CheckDatabaseCopy(const QString& file) {
  // The check `frimtable check` makes: the container, then every table.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  // Memory streams capture what the tool prints, so nothing reaches the console.
  frim::tool::Console console{in, out, err, {}, {}, {}};
  int status = 1;
  try {
    status = frim::tool::RunFrimtable({"check", file.toStdString()}, console);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  if (status == 0) return {};
  // The first non-empty first line of the tool's output, then of its errors, becomes the finding.
  for (const std::string& text : {out.str(), err.str()}) {
    const QString first = QString::fromStdString(text).section('\n', 0, 0).trimmed();
    if (!first.isEmpty()) return first;
  }
  return "the check failed";
}

BackupCounts CountRecords(const QString& backup_path) {
  BackupCounts counts;
  const QString file = DatabasePath(backup_path);
  if (!QFileInfo(file).isFile()) return counts;  // connecting would make one
  static int serial = 0;
  // Each call opens its connection under a new name, so successive counts never share one.
  const std::string name = "BrellumBackupCount" + std::to_string(++serial);
  try {
    frim::TFrimDatabase database;
    database.SetName(name);
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(file.toStdString());
    database.Open();
    frim::TFrimQuery query;
    query.SetDatabaseName(name);
    BoundQuery count(query);
    // An empty result counts as 0; any exception instead gives -1 for all three counts.
    counts.customers = count.ScalarInt("select count(*) from Customers").value_or(0);
    counts.items = count.ScalarInt("select count(*) from Goods").value_or(0);
    counts.invoices = count.ScalarInt("select count(*) from Invoice").value_or(0);
    query.Close();
  } catch (const std::exception&) {
    return BackupCounts{};
  }
  return counts;
}

bool RestoreBackup(const QString& backup_path, const QString& data_dir, const BackupFolder& folders,
                   const QDateTime& now, QString* error) {
  const QString source = DatabasePath(backup_path);
  if (!QFileInfo(source).isFile()) {
    *error = QString("The backup \"%1\" holds no database file.").arg(Native(backup_path));
    return false;
  }
  if (const QString problem = CheckDatabaseCopy(source); !problem.isEmpty()) {
    *error = QString("The backup \"%1\" fails the database check (%2); nothing was restored.").arg(Native(backup_path), problem);
    return false;
  }
  const QString live = DatabasePath(data_dir);
  if (QFileInfo::exists(live)) {
    QString why;
    // Keep 0 skips rotation, so the backup being restored cannot be removed by this safety backup;
    // with no live database there is nothing to save.
    if (folders.Take(now, 0, &why).isEmpty()) {
      *error = QString("The current files could not be backed up first, so nothing was restored: %1").arg(why);
      return false;
    }
  }
  try {
    // The journal belongs to the file being replaced; it must never be rolled onto the backup.
    QFile::remove(QString::fromStdString(frim::TRollbackJournal::PathFor(live.toStdString())));
    frim::BackupContainer(source.toStdString(), live.toStdString());
  } catch (const std::exception& e) {
    *error = QString("The database could not be restored: %1").arg(QString::fromUtf8(e.what()));
    return false;
  }
  // Only the main settings file is put back; the extra settings in the data folder stay as they
  // are.
  const QString ini = QDir(backup_path).filePath(QFileInfo(Settings::FileName(data_dir)).fileName());
  if (QFileInfo::exists(ini) && !CopyFileAtomically(ini, Settings::FileName(data_dir))) {
    *error = QString("The database was restored, but the settings file \"%1\" could not be.").arg(Native(ini));
    return false;
  }
  return true;
}

BackupSchedule::BackupSchedule(const QString& data_dir, ExtraSettings& settings)
    : data_dir_(data_dir), settings_(settings) {}

bool BackupSchedule::DueAtStart(const QDate& today) const {
  // Due when the last backup day is not today, including when none was ever recorded, or when a
  // failed backup waits for its retry.
  return settings_.DateValue(QString::fromLatin1(kLastDayKey)) != today || RetryDue();
}

bool BackupSchedule::RetryDue() const { return !settings_.Value(QString::fromLatin1(kPendingKey)).isEmpty(); }

void BackupSchedule::NoteDatabaseState() {
  noted_commit_ = frim::ContainerCommitCounter(DatabasePath(data_dir_).toStdString());
}

bool BackupSchedule::ChangedSinceNoted() const {
  const quint32 now = frim::ContainerCommitCounter(DatabasePath(data_dir_).toStdString());
  // A counter of 0 never counts as a change.
  return now != 0 && now != noted_commit_;
}

bool BackupSchedule::Run(const QDateTime& now, QString* message) {
  const QString pending_key = QString::fromLatin1(kPendingKey);
  const QString failed_before = settings_.Value(pending_key);
  QString error;
  const QString made = BackupFolder::FromSettings(data_dir_, settings_).Take(now, BackupFolder::KeptFromSettings(settings_), &error);
  bool ok = !made.isEmpty();
  if (ok) {
    settings_.SetDate(QString::fromLatin1(kLastDayKey), now.date());
    // Success clears the pending failure, so RetryDue turns false.
    settings_.SetValue(pending_key, QString());
    *message = QString("Backup made in \"%1\".").arg(Native(made));
    if (!failed_before.isEmpty()) *message += QString(" (The backup that failed before is done now.)");
    if (!error.isEmpty()) {
      *message += " " + error;  // the backup is whole; an old one stays too many
      // The backup is whole, but a failed rotation still reports false.
      ok = false;
    }
  } else {
    // The pending key holds the failure's text; being non-empty is what marks the retry.
    settings_.SetValue(pending_key, error);
    *message = QString("Backup failed: %1 It will be tried again at the next start.").arg(error);
  }
  QString save_error;
  // A failed save of the settings is appended and turns the result false even after a good backup.
  if (!settings_.Save(&save_error)) {
    *message += " " + save_error;
    ok = false;
  }
  // Noting the commit after every run makes ChangedSinceNoted at exit compare against the state of
  // this run.
  NoteDatabaseState();
  return ok;
}

}  // namespace brellum
