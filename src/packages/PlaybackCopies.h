#pragma once

#include "catalogue/ActionID.h"

#include <QFuture>
#include <QString>

// Makes the quicker playback copies of an installed package's intro and idle videos that need one; synchronous.
// Files whose copy (or whose note that none is needed) exists are checked without loading the media code.
void preparePlaybackCopies(const ActionID &action, const QString &library);

// The same for every package in the library, on a background thread of low priority, one file at a time.
QFuture<void> preparePlaybackCopiesInBackground(const QString &library);
