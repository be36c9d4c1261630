// Start-up of delivery, apart from its record types so that the program entry, which also
// sees the names' tables, can include it.
#pragma once

struct MessageRecord;

// Makes receipts of certified mail go out through DeliverMessage.
void InstallReceiptSending();
// DeliverMessage itself, for the seams of the callers above delivery (the DDE server).
using MessageDeliverFunction = int (*)(MessageRecord* record);
MessageDeliverFunction MessageDeliverer();
