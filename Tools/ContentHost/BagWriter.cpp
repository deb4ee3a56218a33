#include "ContentHost/BagWriter.h"

#include "Foundation/NSPropertyListSerialization.h"

Value BagWriter::bag() {
    Value base;
    base.set("localNotificationsEnabled", true);
    Value doc;
    doc.set("BASE", base);
    // An old release that must not schedule notifications, to show how a version overrides the base.
    doc.set("0.9", Value::dictionary({{"localNotificationsEnabled", false}}));
    return doc;
}

std::string BagWriter::bagXML() {
    auto data =
        NSPropertyListSerialization::dataWithPropertyList_format_options_error(bag(), NSPropertyListXMLFormat_v1_0);
    return data ? std::string(data->begin(), data->end()) : std::string();
}
