#!/usr/bin/python3
"""An SMTP server for the link tests: takes each message on 127.0.0.1:PORT and pipes it into
COMMAND, as an MTA's pipe transport does, answering 250 when the command exits 0, 451 for its
75 (try again later) and 554 for any other status. With PORT 0 it picks a free port; either
way it writes the port to PORT_FILE once it listens.

    smtp_pipe_server.py PORT PORT_FILE COMMAND...
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class PipeHandler:
    def __init__(self, command):
        self.command = command

    async def handle_DATA(self, server, session, envelope):
        process = await asyncio.create_subprocess_exec(*self.command, stdin=asyncio.subprocess.PIPE)
        await process.communicate(envelope.original_content)
        status = process.returncode
        print(f"piped a message of {len(envelope.original_content)} bytes: status {status}", flush=True)
        if status == 0:
            return "250 OK"
        if status == 75:
            return "451 4.3.0 try again later"
        return f"554 5.6.0 refused (status {status})"


async def main():
    port, port_file, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    loop = asyncio.get_running_loop()
    handler = PipeHandler(command)
    server = await loop.create_server(
        lambda: SMTP(handler, data_size_limit=None, decode_data=False, hostname="talvo-test"),
        "127.0.0.1", port, reuse_address=True)
    chosen = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as out:
        out.write(f"{chosen}\n")
    os.rename(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
