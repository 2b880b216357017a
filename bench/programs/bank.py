# The Python twin of bank.zol: the same 5,000 accounts, a class with methods, and
# the same transactions from the same generator, dispatched by an if/elif chain;
# the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 50
t0 = time.perf_counter()

seed = 13
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

class Account:
    def __init__(self, id, balance):
        self.id = id
        self.balance = balance
        self.status = "open"
        self.deposits = 0
        self.withdrawals = 0

    def deposit(self, amount):
        self.balance = self.balance + amount
        self.deposits = self.deposits + 1

    def withdraw(self, amount):
        if amount > 400:
            fee = 5
        elif amount > 100:
            fee = 2
        else:
            fee = 1
        if amount + fee <= self.balance:
            self.balance = self.balance - amount - fee
            self.withdrawals = self.withdrawals + 1
            return True
        return False

count = 5000
accounts = []
for i in range(1, count + 1):
    accounts.append(Account(i, random_int(1000)))

refused = 0
for _ in range(10000 * scale):
    a = accounts[random_int(count) - 1]
    amount = random_int(500)
    kind = random_int(6)
    if kind == 1:
        a.deposit(amount)
    elif kind == 2:
        if a.status == "open":
            if not a.withdraw(amount):
                refused = refused + 1
    elif kind == 3:
        b = accounts[random_int(count) - 1]
        if a.status == "open" and a.withdraw(amount):
            b.deposit(amount)
    elif kind == 4:
        a.balance = a.balance + int(a.balance / 100)
    elif kind == 5:
        if a.balance < 50:
            a.status = "frozen"
    elif kind == 6:
        if a.status == "frozen":
            a.status = "open"
            a.deposit(100)

checksum = refused
for a in accounts:
    checksum = (checksum * 31 + a.balance + a.deposits + a.withdrawals) % 1000003
    if a.status == "frozen":
        checksum = (checksum + a.id) % 1000003

print("bank", time.perf_counter() - t0, checksum, 0)
