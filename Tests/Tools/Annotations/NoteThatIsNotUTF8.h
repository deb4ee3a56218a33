#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CoreData/SQLiteConnection.h"

// Puts `note` in the note of the annotation `uuid` of the store file as it is, as a store written
// before such text was refused holds it: by default bytes that are not UTF-8 text ("bad" and 0xFF).
inline void storeNoteThatIsNotUTF8(const std::string& storeFile, const std::string& uuid, const std::string& note = "bad\xff") {
    std::string message;
    auto db = SQLiteConnection::open(storeFile, false, &message);
    ASSERT_TRUE(db) << message;
    ASSERT_TRUE(db->execute("UPDATE \"AEAnnotation\" SET annotationNote = CAST(? AS TEXT) WHERE annotationUuid = ?",
                            {Value(Value::Data(note.begin(), note.end())), Value(uuid)}))
        << db->lastError();
}
