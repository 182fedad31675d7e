#pragma once

#include "catalogue/ActionID.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

// Makes the quicker playback copies of an installed package's intro and idle videos that need one; synchronous.
// Files whose copy (or whose note that none is needed) exists are checked without loading the media code.
void preparePlaybackCopies(const ActionID &action, const QString &library);

// Removes the copies and markers, made before olderThan, of videos that are no longer in the library: those of a
// removed package stay in the cache otherwise.
void removeOrphanedPlaybackCopies(const QString &library, const QDateTime &olderThan);

// preparePlaybackCopies for every package in the library, then the removal above, on a background thread of low
// priority, one file at a time.
QFuture<void> preparePlaybackCopiesInBackground(const QString &library);
// The same for these actions only, without the removal: for packages that appeared while the program runs.
QFuture<void> preparePlaybackCopiesInBackground(const QString &library, const QList<ActionID> &actions);
