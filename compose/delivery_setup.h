// Start-up of delivery, apart from its record types so that the program entry, which also
// sees the names' tables, can include it.
#pragma once

// Makes receipts of certified mail go out through DeliverMessage.
void InstallReceiptSending();
