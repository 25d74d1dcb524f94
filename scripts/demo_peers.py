# The demo's peers on 127.0.0.1: an FTP server (port 21, one account, rooted
# at ROOT/ftp) for the branch exchange and the shop feed, and a mail sink
# (port 25) that keeps each mail as ROOT/mail/NNN.eml. Runs until killed;
# prints "ready" once both listen.
#   demo_peers.py ROOT USER PASSWORD
import logging, os, sys, threading, time

from aiosmtpd.controller import Controller
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
ftproot = os.path.join(root, "ftp")
maildir = os.path.join(root, "mail")
# the centre's exchange folder and the shop maker's upload folder
for d in ("centrala/vymena", "eshop"):
    os.makedirs(os.path.join(ftproot, d), exist_ok=True)
os.makedirs(maildir, exist_ok=True)
logging.basicConfig(filename=os.path.join(root, "peers.log"), level=logging.INFO)


class Sink:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Sink.count += 1
        path = os.path.join(maildir, "%03d.eml" % Sink.count)
        with open(path + ".tmp", "wb") as f:
            f.write(envelope.content)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


smtp = Controller(Sink(), hostname="127.0.0.1", port=25, ready_timeout=10)
smtp.start()

auth = DummyAuthorizer()
auth.add_user(user, password, ftproot, perm="elradfmw")
FTPHandler.authorizer = auth
FTPHandler.permit_foreign_addresses = False
ftp = FTPServer(("127.0.0.1", 21), FTPHandler)
threading.Thread(target=ftp.serve_forever, daemon=True).start()
print("ready", flush=True)
while True:
    time.sleep(3600)
