#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CoreData/SQLiteConnection.h"

// Puts bytes that are not UTF-8 text ("bad" and 0xFF) in the note of the annotation `uuid` of the
// store file, as a store written before such text was refused holds them.
inline void storeNoteThatIsNotUTF8(const std::string& storeFile, const std::string& uuid) {
    std::string message;
    auto db = SQLiteConnection::open(storeFile, false, &message);
    ASSERT_TRUE(db) << message;
    ASSERT_TRUE(db->execute("UPDATE \"AEAnnotation\" SET annotationNote = CAST(X'626164FF' AS TEXT) WHERE annotationUuid = ?",
                            {Value(uuid)}))
        << db->lastError();
}
