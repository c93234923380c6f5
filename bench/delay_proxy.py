#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that makes a long link of loopback: each new connection waits one round
trip before it reaches the server (its handshake), and every piece of data, either way, arrives
half a round trip after it was sent. Prints "listening on http://127.0.0.1:PORT", then relays until
it is ended.

Usage: delay_proxy.py UPSTREAM_PORT ROUND_TRIP_MS
"""
import asyncio
import sys

upstream_port, round_trip = int(sys.argv[1]), int(sys.argv[2]) / 1000


async def carry(reader, writer):
    """Copies one direction, each piece delivered half a round trip after it arrived, in order."""
    pieces = asyncio.Queue()

    async def deliver():
        loop = asyncio.get_running_loop()
        while True:
            due, data = await pieces.get()
            await asyncio.sleep(max(0, due - loop.time()))
            if not data:
                break
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    loop = asyncio.get_running_loop()
    while True:
        data = await reader.read(65536)
        await pieces.put((loop.time() + round_trip / 2, data))
        if not data:
            break
    await sender


async def relay(client_reader, client_writer):
    await asyncio.sleep(round_trip)  # the handshake's round trip
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(carry(client_reader, server_writer), carry(server_reader, client_writer),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(f"listening on http://127.0.0.1:{server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
