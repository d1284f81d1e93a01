// A console program for the pseudo-terminal tests (consolepty_test.cpp):
// it runs one console behaviour of the client library on its own standard
// streams, which the test's driver (ptydriver.py) makes a pseudo-terminal.
//
//   consolechild prompt <noEcho 0|1> <message>
//       prompts, then prints "answer[<text>]" or "error[<message>]"
//   consolechild progress
//       draws a text progress (description "Sending", total 200, updates
//       50 and 100), asks for a second indicator while the first draws,
//       finishes, then prints "second=null" or "second=made"

#include <cstdio>
#include <cstring>
#include <memory>

#include "client/clientprogresstext.h"
#include "client/clientuserprogress.h"
#include "support/error.h"
#include "support/interrupthandler.h"

int main(int argc, char **argv)
{
    InterruptHandler::Install();
    if (argc >= 4 && std::strcmp(argv[1], "prompt") == 0)
    {
        ClientUser user;
        StrBuf answer;
        Error e;
        user.Prompt(StrRef(argv[3]), answer, argv[2][0] == '1', &e);
        if (e.Test())
        {
            StrBuf text;
            e.Fmt(&text);
            std::printf("error[%s]\n", text.Text());
        }
        else
        {
            std::printf("answer[%s]\n", answer.Text());
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "progress") == 0)
    {
        ClientUserProgress user;
        std::unique_ptr<ClientProgress> progress(user.CreateProgress(ClientProgress::TypeSendFile));
        if (!progress) return 3;
        progress->Description(StrRef("Sending"), 0);
        progress->Total(200);
        progress->Update(50);
        progress->Update(100);
        std::unique_ptr<ClientProgress> second(user.CreateProgress(ClientProgress::TypeSendFile));
        progress->Done(ClientProgress::DoneSucceeded);
        std::printf("second=%s\n", second ? "made" : "null");
        return 0;
    }
    std::fprintf(stderr, "usage: consolechild prompt|progress ...\n");
    return 2;
}
