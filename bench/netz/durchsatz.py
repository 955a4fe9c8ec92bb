#!/usr/bin/env python3
"""Throughput across the constrained link of bench/nah_am_limit.sh, for its check at the start.

  durchsatz.py empfangen tcp|udp ADDR PORT   prints "DURCHSATZ art=... mbit=... bytes=... s=..." once the
                                             sender is done: bytes received between the first and the
                                             last arrival
  durchsatz.py senden tcp|udp ADDR PORT SECONDS [MBIT]
                                             TCP as fast as it goes; UDP 1200-byte datagrams paced at MBIT
"""
import socket
import sys
import time


def empfangen(art, addr, port):
    n, erste, letzte = 0, None, None
    if art == "tcp":
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, port))
        s.listen(1)
        print("BEREIT", flush=True)
        c, _ = s.accept()
        while d := c.recv(1 << 16):
            letzte = time.monotonic()
            erste = erste or letzte
            n += len(d)
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        s.bind((addr, port))
        print("BEREIT", flush=True)
        s.settimeout(10)
        while True:
            try:
                d = s.recv(2048)
            except socket.timeout:
                break
            if d == b"ende":
                break
            letzte = time.monotonic()
            erste = erste or letzte
            n += len(d)
            s.settimeout(1)
    dauer = (letzte - erste) if erste and letzte > erste else 0
    mbit = n * 8 / dauer / 1e6 if dauer else 0
    print(f"DURCHSATZ art={art} mbit={mbit:.1f} bytes={n} s={dauer:.2f}", flush=True)


def senden(art, addr, port, sekunden, mbit):
    ende = time.monotonic() + sekunden
    if art == "tcp":
        s = socket.create_connection((addr, port))
        block = b"x" * (1 << 16)
        while time.monotonic() < ende:
            s.sendall(block)
        s.close()
        return
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    paket = b"x" * 1200
    abstand = len(paket) * 8 / (mbit * 1e6)
    naechstes = time.monotonic()
    while naechstes < ende:
        s.sendto(paket, (addr, port))
        naechstes += abstand
        warte = naechstes - time.monotonic()
        if warte > 0:
            time.sleep(warte)
    time.sleep(0.2)
    for _ in range(5):
        s.sendto(b"ende", (addr, port))


if __name__ == "__main__":
    if sys.argv[1] == "empfangen":
        empfangen(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        senden(sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]),
               float(sys.argv[6]) if len(sys.argv) > 6 else 0)
