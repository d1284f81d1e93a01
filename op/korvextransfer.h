// The framework's parallel transfer: the ClientTransfer that the shelve,
// submit and sync tasks hand the client library (ClientUser::GetTransfer),
// so that the extra connections a server asks for run on framework threads
// whose messages, errors and progress reach the owning task, and which the
// task can cancel. The work is done by its controller
// (op/korvextransfercontroller.h).
//
// The owning task makes it in its constructor, on the main thread, sets the
// unicode flag and the charset text before its command runs, and deletes it
// with itself.

#pragma once

#include <QString>

#include "client/clienttransfer.h"
#include "op/korvextransfercontroller.h"

class KorvexTransfer : public ClientTransfer
{
public:
    KorvexTransfer() = default;

    // 1 when any worker reported an error, else 0. client is the calling
    // command's connection; ui and e are not used.
    int Transfer(ClientApi *client, ClientUser *ui, const char *command, StrArray &args,
                 StrDict &vars, int threads, Error *e) override;

    KorvexTransferController *controller() { return &transferController; }

    bool isUnicode() const { return unicode; }
    void setUnicode(bool value) { unicode = value; }
    QString charset() const { return charsetText; }
    void setCharset(const QString &text) { charsetText = text; }

private:
    KorvexTransferController transferController;
    // Set on the pool thread before the command runs, read there by
    // Transfer.
    bool unicode = true;
    QString charsetText;
};
