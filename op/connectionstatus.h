// The states the scheduler's connections can be in while it recovers a
// login, a password change, a server trust or a lost connection. The task
// queue decides from it which queued task may start; the context reports it.

#pragma once

#include <QMetaType>

namespace Op
{

enum ConnectionStatus
{
    CS_Normal = 0,
    CS_GettingLoginPassword = 1,
    CS_GettingNewPassword = 2,
    CS_LoginPreflight = 3,
    CS_LoginPreflightCompleted = 4,
    CS_LoggingIn = 5,
    CS_ChangingPassword = 6,
    CS_ConfirmingFingerprint = 7,
    CS_AuthenticationFailed = 8,
    CS_Shutdown = 9,
    CS_GettingMFAuth = 10,
    CS_Unavailable = 11,
};

} // namespace Op

Q_DECLARE_METATYPE(Op::ConnectionStatus)
